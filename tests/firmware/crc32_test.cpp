// Crc32 is zlib's crc32 under our name: the IEEE check value, no bytes, and
// agreement with zlib's own entry point over many lengths and alignments.
#include "firmware/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string_view>
#include <vector>

namespace varnok {
namespace {

// zlib takes the length as uInt, so it has to fit that type; the largest buffer used here is 1
// MiB.
std::uint32_t ZlibCrc(const std::uint8_t* data, std::size_t length) {
  return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

TEST(Crc32, IsZeroForNoBytes) {
  // With length 0 the pointer must not be followed, which is why null is allowed here.
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  const std::uint8_t one = 0x55;
  EXPECT_EQ(Crc32(&one, 0), 0u);
}

TEST(Crc32, GivesTheIeeeCheckValue) {
  constexpr std::string_view kCheck = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(kCheck.data()), kCheck.size()),
            0xCBF43926u);
}

TEST(Crc32, EqualsZlibForRandomInputsOfManyLengthsAndAlignments) {
  // A fixed seed makes every run test the same bytes, so a failing length and offset can be
  // reproduced.
  std::mt19937 random(20240501);
  std::vector<std::uint8_t> buffer(70000);
  for (auto& b : buffer) b = static_cast<std::uint8_t>(random());
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  // These lengths sit on and beside powers of two. The longest, 69990, plus the largest offset, 7,
  // ends at 69997 and so stays inside the buffer.
  for (std::size_t n : {1023u, 1024u, 1025u, 4096u, 65535u, 65536u, 69990u}) lengths.push_back(n);
  for (std::size_t length : lengths) {
    // Eight successive offsets cover every start position relative to an 8-byte word.
    for (std::size_t offset = 0; offset < 8; ++offset) {
      ASSERT_EQ(Crc32(buffer.data() + offset, length), ZlibCrc(buffer.data() + offset, length))
          << "length " << length << " offset " << offset;
    }
  }
}

TEST(Crc32, EqualsZlibOverAWholeImage) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> image(0x100000, 0xFF);
  // The second half stays 0xFF, so a long constant run is summed as well as random data.
  for (std::size_t i = 0; i < image.size() / 2; ++i) image[i] = static_cast<std::uint8_t>(random());
  EXPECT_EQ(Crc32(image.data(), image.size()), ZlibCrc(image.data(), image.size()));
}

}  // namespace
}  // namespace varnok
