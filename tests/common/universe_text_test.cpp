/*
 * Checks the text form of a 16-bit universe address in both directions. Writing covers values with
 * the top bit set, while reading refuses anything above 0x7FFF, so the round trip uses 15-bit
 * addresses only.
 */
#include "common/universe_text.h"

#include <gtest/gtest.h>

namespace varnok {
namespace {

TEST(UniverseText, NetSubNetUniverseThenTheWholeNumber) {
  struct Case {
    std::uint16_t address;
    const char* text;
  };
  // 0x0105 splits into net 1, sub-net 0 and universe 5; as a whole it is 1 * 256 + 5 = 261.
  for (const Case& c : {Case{0, "0:0:0 (0)"}, Case{1, "0:0:1 (1)"}, Case{0x0010, "0:1:0 (16)"},
                        Case{0x0105, "1:0:5 (261)"}, Case{0x7FFF, "127:15:15 (32767)"},
                        Case{0x8001, "128:0:1 (32769)"}}) {
    EXPECT_EQ(UniverseText(c.address), c.text) << c.address;
  }
}

TEST(UniverseText, ReadsBackTheNumberNetSubNetUniverseAndItsOwnText) {
  for (std::uint16_t address : {0, 1, 16, 261, 0x7FFF}) {
    EXPECT_EQ(ParseUniverse(UniverseText(address)), address) << address;
  }
  struct Case {
    const char* text;
    std::optional<std::uint16_t> address;
  };
  // A number in brackets must agree with the triple before it: 1:0:5 is 261, so "(262)" is
  // refused, as are empty or unclosed brackets.
  for (const Case& c :
       {Case{"261", 261}, Case{"1:0:5", 261}, Case{"127:15:15", 0x7FFF}, Case{"0", 0},
        Case{"32768", std::nullopt}, Case{"128:0:0", std::nullopt}, Case{"0:16:0", std::nullopt},
        Case{"0:0:16", std::nullopt}, Case{"1:0:5 (262)", std::nullopt},
        Case{"1:0:5 (261", std::nullopt}, Case{"1:0", std::nullopt}, Case{"1:0:5:", std::nullopt},
        Case{"-1", std::nullopt}, Case{" 1", std::nullopt}, Case{"", std::nullopt},
        Case{" ()", std::nullopt}, Case{"1:0:5 ()", std::nullopt}}) {
    EXPECT_EQ(ParseUniverse(c.text), c.address) << c.text;
  }
}

}  // namespace
}  // namespace varnok
