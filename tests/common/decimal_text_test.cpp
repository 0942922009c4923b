#include "common/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace varnok {
namespace {

struct DecimalCase {
  std::string_view text;
  std::int64_t value;
};

class ReadDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ReadDecimalTest, ReadsLeadingNumber) {
  EXPECT_EQ(ReadDecimal(GetParam().text), GetParam().value) << "text: \"" << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadDecimalTest,
    ::testing::Values(DecimalCase{"", 0}, DecimalCase{"abc", 0}, DecimalCase{"  42", 42},
                      DecimalCase{" \t\n\r\v\f9", 9}, DecimalCase{"+7", 7}, DecimalCase{"-1", -1},
                      DecimalCase{"-300", -300}, DecimalCase{"300", 300},
                      DecimalCase{"65537", 65537}, DecimalCase{"12abc", 12},
                      DecimalCase{"12 34", 12}, DecimalCase{"007", 7},
                      // One sign only, and it must touch the digits.
                      DecimalCase{"+-5", 0}, DecimalCase{"--5", 0}, DecimalCase{"- 5", 0},
                      DecimalCase{"-", 0}, DecimalCase{"x12", 0},
                      // 2^63 wraps to the smallest value instead of saturating.
                      DecimalCase{"9223372036854775808", INT64_MIN},
                      DecimalCase{"18446744073709551616", 0},
                      DecimalCase{"99999999999999999999999", 0x02C7E14AF67FFFFF}));

// Callers keep the low bits of the field they fill; those must be the low
// bits of the number typed, not of a saturated value.
TEST(ReadDecimal, LongNumberKeepsLowBitsOfTypedNumber) {
  const auto value = static_cast<std::uint64_t>(ReadDecimal("99999999999999999999999"));
  EXPECT_EQ(value & 0xFF, 0xFFu);
  EXPECT_EQ(value & 0x7FFF, 0x7FFFu);
  EXPECT_EQ(value & 0xFFFF, 0xFFFFu);
  // 10^20 + 1 is 0x56BC75E2D63100001: low 16 bits 0x0001, unlike INT64_MAX.
  const auto other = static_cast<std::uint64_t>(ReadDecimal("100000000000000000001"));
  EXPECT_EQ(other & 0xFFFF, 0x0001u);
  EXPECT_EQ(static_cast<std::uint8_t>(ReadDecimal("300")), 44);
  EXPECT_EQ(static_cast<std::uint16_t>(ReadDecimal("65537")), 1);
  EXPECT_EQ(static_cast<std::uint16_t>(ReadDecimal("-1")), 0xFFFF);
}

}  // namespace
}  // namespace varnok
