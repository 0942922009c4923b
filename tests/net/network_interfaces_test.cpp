#include "net/network_interfaces.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnok {
namespace {

NetworkInterface Interface(std::string name, unsigned index, Ipv4 address, int prefix, bool up,
                           bool canBroadcast) {
  return {std::move(name), index, address, prefix, up, canBroadcast};
}

std::vector<std::string> Labels(const std::vector<NetworkInterface>& interfaces) {
  std::vector<std::string> labels;
  for (const NetworkInterface& interface : interfaces) labels.push_back(InterfaceLabel(interface));
  return labels;
}

// As a laptop lists them: loopback, Wi-Fi with the default route, a wired
// port with two addresses, a port without a cable configured down, a VPN tunnel.
const std::vector<NetworkInterface> kLaptop = {
    Interface("lo", 1, 0x7F000001u, 8, true, false),
    Interface("wlan0", 2, 0xC0A8B20Au, 24, true, true),
    Interface("eth1", 3, 0x0A010001u, 24, true, true),
    Interface("eth1", 3, 0x02000001u, 8, true, true),
    Interface("eth2", 4, 0x0A020001u, 16, false, true),
    Interface("tun0", 5, 0x0A080001u, 32, true, false),
    Interface("gone", 0, 0x0A090001u, 24, true, true),
};

TEST(BroadcastInterfaces, OnlyInterfacesThatAreUpAndCanBroadcastOnceEach) {
  EXPECT_EQ(Labels(BroadcastInterfaces(kLaptop)),
            (std::vector<std::string>{"wlan0 192.168.178.10/24", "eth1 10.1.0.1/24"}));
  EXPECT_TRUE(BroadcastInterfaces({kLaptop[0], kLaptop[5]}).empty());
}

TEST(ChosenInterfaces, TheNamedOneOrAllWhenItIsNotThere) {
  const std::vector<NetworkInterface> usable = BroadcastInterfaces(kLaptop);
  struct Case {
    const char* chosen;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"eth1", {"eth1 10.1.0.1/24"}},
      {"wlan0", {"wlan0 192.168.178.10/24"}},
      {"", {"wlan0 192.168.178.10/24", "eth1 10.1.0.1/24"}},
      {"eth2", {"wlan0 192.168.178.10/24", "eth1 10.1.0.1/24"}},  // down since it was chosen
      {"eth", {"wlan0 192.168.178.10/24", "eth1 10.1.0.1/24"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Labels(ChosenInterfaces(usable, c.chosen)), c.expected);
  EXPECT_TRUE(ChosenInterfaces({}, "eth1").empty());
}

TEST(IsSubnetBroadcast, AnAddressWithAllHostBitsSetOnTheSubnetOfAnyInterface) {
  struct Case {
    Ipv4 address;
    bool broadcast;
  };
  const Case cases[] = {
      {0x0A0100FFu, true},   // 10.1.0.255: eth1's /24
      {0x7FFFFFFFu, true},   // 127.255.255.255: the loopback's /8, though it cannot broadcast
      {0x0AFFFFFFu, false},  // 10.255.255.255: no interface has 10/8
      {0x02FFFFFFu, true},   // eth1's second address, a /8
      {0x0A02FFFFu, true},   // eth2's /16, though it is down
      {0xC0A8B2FFu, true},   // wlan0
      {0x0A0100FEu, false},  // a node on eth1
      {0x0A010000u, false},  // eth1's network address
      {0x0A080001u, false},  // tun0's /32 is its own address, not a broadcast
      {0xFFFFFFFFu, false},  // the limited broadcast is no subnet's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatIpv4(c.address));
    EXPECT_EQ(IsSubnetBroadcast(c.address, kLaptop), c.broadcast);
  }
  EXPECT_FALSE(IsSubnetBroadcast(0x0A0100FFu, {}));
  // A /31 link has two hosts and no broadcast address.
  EXPECT_FALSE(IsSubnetBroadcast(0x0A000001u, {Interface("p2p", 6, 0x0A000000u, 31, true, true)}));
}

TEST(InterfaceLabels, JoinedWithCommas) {
  EXPECT_EQ(InterfaceLabels(BroadcastInterfaces(kLaptop)),
            "wlan0 192.168.178.10/24, eth1 10.1.0.1/24");
  EXPECT_EQ(InterfaceLabels({}), "");
  EXPECT_EQ(InterfaceLabel(Interface("enp0s31f6", 2, 0x02FF0A0Bu, 8, true, true)),
            "enp0s31f6 2.255.10.11/8");
}

// The tests run in a private namespace whose only interface is the loopback.
TEST(ReadNetworkInterfaces, FindsTheLoopbackWhichCannotBroadcast) {
  const std::vector<NetworkInterface> all = ReadNetworkInterfaces();
  const auto lo = std::find_if(all.begin(), all.end(),
                               [](const NetworkInterface& i) { return i.name == "lo"; });
  ASSERT_NE(lo, all.end());
  EXPECT_EQ(InterfaceLabel(*lo), "lo 127.0.0.1/8");
  EXPECT_GT(lo->index, 0u);
  EXPECT_TRUE(lo->up);
  EXPECT_FALSE(lo->canBroadcast);
  EXPECT_TRUE(BroadcastInterfaces(all).empty());
}

}  // namespace
}  // namespace varnok
