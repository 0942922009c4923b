#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobproto/discovery_frames.h"

namespace varnok {
namespace {

struct HexCase {
  std::string text;
  int maxCount;
  int result;
  std::vector<std::uint8_t> written;  // the first bytes of the destination afterwards
};

TEST(ParseHexBytesTest, Table) {
  const std::vector<HexCase> cases = {
      {"1A", 1, 1, {0x1A}},
      {"a", 1, 1, {0x0A}},             // a single digit at the end
      {"1 2", 2, 2, {0x01, 0x02}},     // a blank closes a single digit
      {"1A:2B", 2, -1, {0x1A, 0xEE}},  // the colon stops, 1A stays written
      {"", 3, 0, {0xEE}},
      {"   ", 3, 0, {0xEE}},  // end of text after trailing blanks
      {"  1a2B  ", 2, 2, {0x1A, 0x2B}},
      {"ff", 1, 1, {0xFF}},
      {"1A2B3C", 2, 2, {0x1A, 0x2B, 0xEE}},  // stops once n bytes are complete
      {"1A:2B", 1, 1, {0x1A}},  // as the device list reads a MAC: never reaches the colon
      {"4D:5E  IP:1", 1, 1, {0x4D}},
      {"G1", 1, -1, {0xEE}},
      {"1G", 2, -1, {0x01, 0xEE}},  // a pending digit is already written
      {"12", 0, 0, {0xEE}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> destination(8, 0xEE);
    EXPECT_EQ(ParseHexBytes(c.text, destination.data(), c.maxCount), c.result) << c.text;
    EXPECT_EQ(
        std::vector<std::uint8_t>(destination.begin(), destination.begin() + c.written.size()),
        c.written)
        << c.text;
  }
}

TEST(ParseHexBytesTest, ReadsEveryMacByteOfAnEntry) {
  const std::string entry = "00:1A:2B:3C:4D:5E  IP:192.168.0.10";
  Mac mac{};
  for (std::size_t k = 0; k < mac.size(); ++k) {
    ParseHexBytes(std::string_view(entry).substr(3 * k), &mac[k], 1);
  }
  EXPECT_EQ(mac, (Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
}

}  // namespace
}  // namespace varnok
