/*
 * Checks version text: the major byte in hex without padding, the minor as two hex digits, so 0x10
 * and 0x0B give "10.0B".
 */
#include "common/version_text.h"

#include <gtest/gtest.h>

namespace varnok {
namespace {

TEST(VersionText, MajorInHexWithoutLeadingZerosMinorAsTwoHexDigits) {
  struct Case {
    std::uint8_t major, minor;
    const char* text;
  };
  for (const Case& c :
       {Case{1, 0x07, "1.07"}, Case{0, 0, "0.00"}, Case{2, 0x14, "2.14"}, Case{0x0A, 0x10, "A.10"},
        Case{0x10, 0x0B, "10.0B"}, Case{0xFF, 0xFF, "FF.FF"}}) {
    EXPECT_EQ(VersionText(c.major, c.minor), c.text) << c.text;
  }
}

}  // namespace
}  // namespace varnok
