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

}  // namespace
}  // namespace varnok
