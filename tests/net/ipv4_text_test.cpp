#include "net/ipv4_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace varnok {
namespace {

struct Ipv4Case {
  std::string_view text;
  std::optional<Ipv4> address;  // nothing: not an address
};

class ParseIpv4Test : public ::testing::TestWithParam<Ipv4Case> {};

TEST_P(ParseIpv4Test, ConvertsLikeTheClassicConversion) {
  const std::optional<Ipv4> parsed = ParseIpv4(GetParam().text);
  EXPECT_EQ(parsed, GetParam().address) << "text: \"" << GetParam().text << "\" gives "
                                        << (parsed ? FormatIpv4(*parsed) : std::string("nothing"));
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseIpv4Test,
    ::testing::Values(Ipv4Case{"192.168.0.10", 0xC0A8000A}, Ipv4Case{"0.0.0.0", 0},
                      // Fewer parts: the last one fills the remaining bytes.
                      Ipv4Case{"192.168.1", 0xC0A80001}, Ipv4Case{"1.2.65535", 0x0102FFFF},
                      Ipv4Case{"0x7f.1", 0x7F000001}, Ipv4Case{"1.16777215", 0x01FFFFFF},
                      Ipv4Case{"10", 0x0000000A}, Ipv4Case{"0", 0},
                      Ipv4Case{"4294967295", 0xFFFFFFFF},
                      // Octal with a leading 0, hexadecimal with 0x or 0X in either case.
                      Ipv4Case{"192.168.001.010", 0xC0A80108},
                      Ipv4Case{"0X1F.0xff.0Xa.017", 0x1FFF0A0F}, Ipv4Case{"0x0A000001", 0x0A000001},
                      Ipv4Case{"017777777777", 0x7FFFFFFF}, Ipv4Case{"00000000000000000000001", 1},
                      // Trailing spaces and tabs are tolerated, nothing else after them.
                      Ipv4Case{"1.2.3.4 ", 0x01020304}, Ipv4Case{"1.2.3.4 \t ", 0x01020304},
                      // The broadcast address is an address like any other, not an error.
                      Ipv4Case{"255.255.255.255", 0xFFFFFFFF}));

INSTANTIATE_TEST_SUITE_P(
    Rejected, ParseIpv4Test,
    ::testing::Values(Ipv4Case{"", std::nullopt}, Ipv4Case{"abc", std::nullopt},
                      Ipv4Case{"1.2.3.4.5", std::nullopt}, Ipv4Case{"1.2.3.4.", std::nullopt},
                      Ipv4Case{"1..2", std::nullopt}, Ipv4Case{".1.2.3", std::nullopt},
                      Ipv4Case{"1.2.3.", std::nullopt}, Ipv4Case{".", std::nullopt},
                      // A part too big for its place.
                      Ipv4Case{"256.1.1.1", std::nullopt}, Ipv4Case{"1.2.3.256", std::nullopt},
                      Ipv4Case{"1.256.1", std::nullopt}, Ipv4Case{"1.2.65536", std::nullopt},
                      Ipv4Case{"1.16777216", std::nullopt}, Ipv4Case{"4294967296", std::nullopt},
                      Ipv4Case{"0x100000000", std::nullopt},
                      // Digit strings that overflow are rejected, not wrapped.
                      Ipv4Case{"99999999999", std::nullopt},
                      Ipv4Case{"1.2.3.99999999999999999999", std::nullopt},
                      // Digits that the base does not have.
                      Ipv4Case{"08.1.1.1", std::nullopt}, Ipv4Case{"1.2.3.09", std::nullopt},
                      Ipv4Case{"0x", std::nullopt}, Ipv4Case{"1.2.3.0x", std::nullopt},
                      Ipv4Case{"0xg", std::nullopt}, Ipv4Case{"00x1", std::nullopt},
                      Ipv4Case{"12a", std::nullopt},
                      // Signs and white space before or inside the address.
                      Ipv4Case{"+1.2.3.4", std::nullopt}, Ipv4Case{"-1", std::nullopt},
                      Ipv4Case{"1.-2.3.4", std::nullopt}, Ipv4Case{" 1.2.3.4", std::nullopt},
                      Ipv4Case{"\t1.2.3.4", std::nullopt}, Ipv4Case{"1 .2.3.4", std::nullopt},
                      Ipv4Case{"1. 2.3.4", std::nullopt}, Ipv4Case{" ", std::nullopt},
                      // Only spaces and tabs may trail, and only at the very end.
                      Ipv4Case{"1.2.3.4 junk", std::nullopt}, Ipv4Case{"1.2.3.4\n", std::nullopt},
                      Ipv4Case{"1.2.3.4 5", std::nullopt},
                      Ipv4Case{std::string_view("1.2.3.4\0", 8), std::nullopt}));

TEST(FormatIpv4, DottedDecimalMostSignificantByteFirst) {
  EXPECT_EQ(FormatIpv4(0xC0A8000A), "192.168.0.10");
  EXPECT_EQ(FormatIpv4(0), "0.0.0.0");
  EXPECT_EQ(FormatIpv4(0xFFFFFFFF), "255.255.255.255");
  EXPECT_EQ(FormatIpv4(kLoopback), "127.0.0.1");
  EXPECT_EQ(FormatIpv4(0x80FF0102), "128.255.1.2");
}

TEST(FormatIpv4, ReadsBackThroughParseIpv4) {
  for (const Ipv4 address : {0x00000000u, 0x01020304u, 0x7F000001u, 0xC0A8FE01u, 0xFFFFFFFEu}) {
    EXPECT_EQ(ParseIpv4(FormatIpv4(address)), address) << FormatIpv4(address);
  }
}

}  // namespace
}  // namespace varnok
