/*
 * Checks that MAC address text is read in either case with colons or dashes, is written back as
 * upper-case pairs with colons, and gives no value when malformed.
 */
#include "common/mac.h"

#include <gtest/gtest.h>

namespace varnok {
namespace {

TEST(MacText, ReadsEitherCaseAndSeparatorAndWritesOneForm) {
  constexpr Mac kNode = {0x00, 0x50, 0xC2, 0x0A, 0xBC, 0xFF};
  for (const char* text : {"00:50:C2:0A:BC:FF", "00:50:c2:0a:bc:ff", "00-50-C2-0A-BC-FF"}) {
    const std::optional<Mac> mac = ParseMac(text);
    ASSERT_TRUE(mac) << text;
    EXPECT_EQ(*mac, kNode) << text;
    EXPECT_EQ(MacText(*mac), "00:50:C2:0A:BC:FF");
  }
}

TEST(MacText, RefusesAnythingButSixPairs) {
  // Some of these have the right 17 characters, such as "0:50:C2:0A:BC:FF0", so checking the
  // length alone would not refuse them.
  for (const char* text :
       {"", "00:50:C2:0A:BC", "00:50:C2:0A:BC:FF:", "0:50:C2:0A:BC:FF0", "00.50.C2.0A.BC.FF",
        "00:50:C2:0A:BC:FG", " 00:50:C2:0A:BC:F", "0050C20ABCFF", "00:50:C2:0A:BC:-F"}) {
    EXPECT_FALSE(ParseMac(text)) << text;
  }
}

}  // namespace
}  // namespace varnok
