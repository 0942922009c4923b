/*
 * Checks the test burst byte by byte: eight datagrams with two 512-byte blocks each, then a bare
 * header that closes the sequence.
 */
#include "artnet/test_burst.h"

#include <gtest/gtest.h>

#include "wire_bytes.h"

namespace varnok {
namespace {

using wire::Concat;
using wire::Repeat;

Bytes BurstHeader(std::uint8_t sequence, std::uint8_t blocks) {
  return {'R',      'I',  'R',  'A',  'V', 'O', 'D', 0x00,  // identifier
          0x14,     0x00,                                   // header size 20
          0x00,     0x01, 0x7F, 0x01,                       //
          sequence, 0x00,                                   //
          blocks,   0x00,                                   // blocks that follow
          0xAA,     0xBB};
}

TEST(TestBurstTest, EightLargeDatagramsThenTheClosingHeader) {
  const std::vector<Bytes> burst = BuildTestBurst();
  ASSERT_EQ(burst.size(), 9u);
  for (std::uint8_t k = 0; k < 8; ++k) {
    // The sequence byte rises by two, one step per block. Each block follows its length, low byte
    // first (00 02 is 512), so 20 + 2 * 514 gives 1048 bytes.
    const Bytes expected = Concat({BurstHeader(static_cast<std::uint8_t>(2 * k), 2),
                                   {0x00, 0x02},
                                   Repeat(0x10, 512),  // first block
                                   {0x00, 0x02},
                                   Repeat(0x10, 512)});  // second block
    ASSERT_EQ(expected.size(), 1048u);
    EXPECT_EQ(burst[k], expected) << "datagram " << int{k};
  }
  // The closing header repeats the last sequence value, 2 * 7 = 14, and announces no blocks.
  EXPECT_EQ(burst[8], BurstHeader(0x0E, 0));
}

}  // namespace
}  // namespace varnok
