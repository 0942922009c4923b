#include "net/node_address.h"

#include <gtest/gtest.h>

namespace varnok {
namespace {

TEST(ParseIpv4, TellsATypedBroadcastFromAnError) {
  EXPECT_EQ(ParseIpv4("255.255.255.255"), kBroadcast);
  EXPECT_EQ(ParseIpv4("255.255.255.O"), std::nullopt);
  EXPECT_EQ(ParseIpv4(""), std::nullopt);
  EXPECT_EQ(ParseIpv4(" 1.2.3.4"), std::nullopt);
  EXPECT_EQ(ParseIpv4("10.1.0.7"), 0x0A010007u);
}

TEST(UnicastFromText, OnlyAddressesOfOneNode) {
  struct Case {
    std::string_view text;
    std::optional<Ipv4> expected;
  };
  const Case cases[] = {
      {"192.168.0.10", 0xC0A8000Au},
      {"127.0.0.2", 0x7F000002u},
      {"223.255.255.255", 0xDFFFFFFFu},
      {"240.0.0.1", 0xF0000001u},
      {"", std::nullopt},
      {"0.0.0.0", std::nullopt},
      {"255.255.255.255", std::nullopt},
      {"224.0.0.1", std::nullopt},
      {"239.255.255.255", std::nullopt},
      {"1.2.3.4x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(UnicastFromText(c.text), c.expected) << c.text;
}

TEST(ParseDottedDecimal, OnlyFourDecimalPartsWithoutLeadingZeros) {
  struct Case {
    std::string_view text;
    std::optional<Ipv4> expected;
  };
  const Case cases[] = {
      {"127.0.0.8", 0x7F000008u},
      {"0.0.0.0", 0u},
      {"255.255.255.255", kBroadcast},
      {"10.200.99.1", 0x0AC86301u},
      // What the classic conversion reads as octal, hexadecimal or short forms.
      {"127.000.000.010", std::nullopt},
      {"0177.0.0.02", std::nullopt},
      {"127.0.0.01", std::nullopt},
      {"0x7f.0.0.1", std::nullopt},
      {"127.1", std::nullopt},
      {"127.0.1", std::nullopt},
      {"2130706436", std::nullopt},
      // Out of range, cut short, too long, anything around it.
      {"256.0.0.1", std::nullopt},
      {"1.2.3.1000", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1..2.3", std::nullopt},
      {"", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"1.2.3.4x", std::nullopt},
      {std::string_view("1.2.3.4\0", 8), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDottedDecimal(c.text), c.expected) << c.text;
}

TEST(Subnets, NetmasksAreContiguousAndHostsAreNeitherEnd) {
  // All ones and all zeros count as contiguous too.
  for (const Ipv4 mask : {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFFE00u, 0xFF000000u, 0x80000000u, 0u}) {
    EXPECT_TRUE(IsContiguousNetmask(mask)) << FormatIpv4(mask);
  }
  // Ones must start at the top bit and have no gap: 0x7FFFFFFF fails on the first rule, 0xFF00FF00
  // on the second.
  for (const Ipv4 mask : {0xFF00FF00u, 0xFFFFFF01u, 0x7FFFFFFFu, 0xFFFEFF00u, 0x00FFFFFFu}) {
    EXPECT_FALSE(IsContiguousNetmask(mask)) << FormatIpv4(mask);
  }
  struct Case {
    Ipv4 address, netmask;
    bool host;
  };
  const Case cases[] = {
      {0x0A000132u, 0xFFFFFF00u, true},   // 10.0.1.50/24
      {0x0A000100u, 0xFFFFFF00u, false},  // its network address
      {0x0A0001FFu, 0xFFFFFF00u, false},  // its broadcast address
      {0x0A0000FFu, 0xFFFFFE00u, true},   // 10.0.0.255 inside a /23
      {0x0A0001FFu, 0xFFFFFE00u, false},  // the /23's broadcast address
      {0x0A000200u, 0xFFFFFE00u, false}, {0x7FFFFFFFu, 0xFF000000u, false},
      {0x0A000100u, 0xFFFFFFFEu, true},  // a /31 has two hosts and no broadcast
      {0x0A000101u, 0xFFFFFFFEu, true},  {0x0A000100u, 0xFFFFFFFFu, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsHostOfSubnet(c.address, c.netmask), c.host)
        << FormatIpv4(c.address) << " / " << FormatIpv4(c.netmask);
  }
}

TEST(NamesOneNode, OnlyAnAddressAHostOnALocalLinkCanHold) {
  NetworkInterface loopback{"lo", 1, 0x7F000001u, 8, true, false};
  NetworkInterface eth1{"eth1", 3, 0x0A010001u, 24, true, true};
  NetworkInterface eth2{"eth2", 4, 0x0A020001u, 16, true, true};
  // The prefix lengths 8, 24 and 16 set which addresses are the ends of each link's subnet.
  const std::vector<NetworkInterface> links{loopback, eth1, eth2};
  struct Case {
    Ipv4 address;
    bool oneNode;
  };
  const Case cases[] = {
      {0x7F000003u, true},   // 127.0.0.3
      {0x0A010032u, true},   // 10.1.0.50
      {0x0A0200FFu, true},   // 10.2.0.255, a host inside eth2's /16
      {0x0A030000u, true},   // 10.3.0.0: no local link has that subnet
      {0xDFFFFFFEu, true},   // 223.255.255.254
      {0x7F000000u, false},  // the loopback's network address
      {0x0A010000u, false},  // eth1's network address
      {0x0A020000u, false},  // eth2's network address
      {0x0A0100FFu, false},  // eth1's broadcast address
      {0xF0000001u, false},  // 240.0.0.1, reserved
      {0xFFFFFFFEu, false},  // 255.255.255.254, reserved
      {0xFFFFFFFFu, false}, {0u, false}, {0xE0000001u, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesOneNode(c.address, links), c.oneNode) << FormatIpv4(c.address);
  }
}

}  // namespace
}  // namespace varnok
