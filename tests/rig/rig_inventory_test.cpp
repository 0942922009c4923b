// The rig inventory as a table of reply sequences: the devices they make,
// the clashes found, and which names a command may act on.
#include "rig/core/rig_inventory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnok::rig {
namespace {

// Feeds hand-written discovery replies into a RigInventory and checks what it concludes from them.
// Fed plays the replies in order, so a device's index in devices() follows the order of first
// sight, and the expected clashes are listed by that index. The tests then ask the inventory for
// clashes, for the device a name stands for, or for a verdict on a new address. Two of the tables
// build a fresh inventory per row; own addresses and moves are applied after the replies, to
// devices already known.
constexpr Mac kA = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x05};
constexpr Mac kB = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x10};
constexpr Mac kOther = {0x02, 0x00, 0x00, 0x00, 0x00, 0x07};
constexpr Ipv4 kIp2 = 0x7F000002, kIp3 = 0x7F000003, kIp5 = 0x7F000005, kIp9 = 0x7F000009;

struct Reply {
  DeviceKind kind;
  Mac mac;
  Ipv4 source;
  Ipv4 named = 0;  // the address in an ArtPollReply's body; 0: the source
};

RigInventory Fed(const std::vector<Reply>& replies) {
  RigInventory inventory;
  for (const Reply& r : replies) {
    if (r.kind == DeviceKind::kZoridu) {
      inventory.SeenZoridu(r.mac, r.source);
    } else {
      inventory.SeenArtNet(r.mac, r.source, r.named == 0 ? r.source : r.named);
    }
  }
  return inventory;
}

// Reduces the clashes of one device to their kinds, in the order ClashesOf gives them, so a
// comparison also fixes that order. at() throws for an index past the last device.
std::vector<ClashKind> ClashKinds(const RigInventory& inventory, std::size_t device) {
  std::vector<ClashKind> kinds;
  for (const Clash& clash : inventory.ClashesOf(inventory.devices().at(device))) {
    kinds.push_back(clash.kind);
  }
  return kinds;
}

constexpr auto Z = DeviceKind::kZoridu;
constexpr auto N = DeviceKind::kArtNet;
using K = ClashKind;

// A device is told apart by MAC and address together: the same pair seen by both discoveries stays
// one device, while one MAC at two addresses makes two. Both sides of a shared MAC or address
// carry the clash; naming another address marks only the device that does so.
TEST(RigInventory, RepliesMakeDevicesAndClashes) {
  struct Case {
    const char* what;
    std::vector<Reply> replies;
    std::size_t devices;
    std::vector<std::vector<ClashKind>> clashes;  // per device, in order seen
  };
  const std::vector<Case> cases = {
      {"one node answering both discoveries is one of ours",
       {{N, kA, kIp2}, {Z, kA, kIp2}},
       1,
       {{}}},
      {"repeated replies change nothing",
       {{Z, kA, kIp2}, {Z, kA, kIp2}, {N, kB, kIp3}, {N, kB, kIp3}},
       2,
       {{}, {}}},
      {"two of ours on one address",
       {{Z, kA, kIp5}, {Z, kB, kIp5}},
       2,
       {{K::kSharedAddress}, {K::kSharedAddress}}},
      {"one MAC from two addresses",
       {{N, kA, kIp2}, {N, kA, kIp3}},
       2,
       {{K::kSharedMac}, {K::kSharedMac}}},
      {"a forger copying a node's reply from its own address",
       {{N, kA, kIp2}, {N, kA, kIp9, kIp2}},
       2,
       {{K::kSharedMac}, {K::kSharedMac, K::kNamesAnotherAddress}}},
      {"ours and another maker's on one address",
       {{Z, kA, kIp5}, {N, kOther, kIp5}},
       2,
       {{K::kSharedAddress}, {K::kSharedAddress}}},
      {"zero MACs on two addresses share nothing",
       {{N, kNoNode, kIp2}, {N, kNoNode, kIp3}},
       2,
       {{}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RigInventory inventory = Fed(c.replies);
    // Ends the test before the loop below could index a device or an expected list that is not
    // there.
    ASSERT_EQ(inventory.devices().size(), c.devices);
    for (std::size_t i = 0; i < c.devices; ++i) {
      EXPECT_EQ(ClashKinds(inventory, i), c.clashes[i]) << "device " << i;
    }
  }
}

TEST(RigInventory, AForgerNeverReplacesTheDeviceItCopies) {
  const RigInventory inventory = Fed({{N, kA, kIp2}, {N, kA, kIp9, kIp2}});
  ASSERT_NE(inventory.Find(N, kA, kIp2), nullptr);
  EXPECT_FALSE(inventory.Find(N, kA, kIp2)->namedAddress);
  ASSERT_NE(inventory.Find(N, kA, kIp9), nullptr);
  EXPECT_EQ(inventory.Find(N, kA, kIp9)->namedAddress, kIp2);
  EXPECT_EQ(inventory.ClashLines().size(), 2u);  // the shared MAC, and the forger's claim
}

TEST(RigInventory, OwnAddressIsAClash) {
  RigInventory inventory = Fed({{Z, kA, kIp2}});
  // Set after the reply came in, so the clash must also show for a device the inventory already
  // holds.
  inventory.SetOwnAddresses({kIp2});
  EXPECT_EQ(ClashKinds(inventory, 0), std::vector<ClashKind>{K::kOwnAddress});
}

TEST(RigInventory, AConfirmedMoveMovesTheDevice) {
  RigInventory inventory = Fed({{Z, kA, kIp2}, {Z, kB, kIp2}});
  inventory.Moved(kA, kIp2, kIp3);
  EXPECT_NE(inventory.Find(Z, kA, kIp3), nullptr);
  EXPECT_EQ(inventory.Find(Z, kA, kIp2), nullptr);
  EXPECT_TRUE(inventory.ClashesOf(*inventory.Find(Z, kB, kIp2)).empty());
}

NodeName ByMac(const Mac& mac) { return NodeName{std::nullopt, mac}; }
NodeName ByAddress(Ipv4 address) { return NodeName{address, std::nullopt}; }

TEST(RigInventory, WhichNamesACommandMayActOn) {
  struct Case {
    const char* what;
    std::vector<Reply> replies;
    NodeName name;
    DeviceKind kind;
    bool readdress;
    const char* refusal;  // a part of it; nullptr: the command may go on
  };
  const std::vector<Case> cases = {
      {"one node by MAC", {{Z, kA, kIp2}}, ByMac(kA), Z, false, nullptr},
      {"one node by address", {{Z, kA, kIp2}}, ByAddress(kIp2), Z, false, nullptr},
      {"nobody of that kind", {{N, kOther, kIp2}}, ByAddress(kIp2), Z, false, "no Zoridu node"},
      {"by address, two nodes there",
       {{Z, kA, kIp5}, {Z, kB, kIp5}},
       ByAddress(kIp5),
       Z,
       false,
       "answers as 00:50:C2:00:00:05 (Zoridu node) and 00:50:C2:00:00:10"},
      {"by MAC, its address shared",
       {{Z, kA, kIp5}, {Z, kB, kIp5}},
       ByMac(kB),
       Z,
       false,
       "nothing can reach one of them alone"},
      {"by MAC, a new address for it by broadcast",
       {{Z, kA, kIp5}, {Z, kB, kIp5}},
       ByMac(kB),
       Z,
       true,
       nullptr},
      {"by address, a new address cannot tell them apart",
       {{Z, kA, kIp5}, {Z, kB, kIp5}},
       ByAddress(kIp5),
       Z,
       true,
       "give each device an address of its own"},
      {"by MAC, answering from two addresses",
       {{N, kA, kIp2}, {N, kA, kIp9, kIp2}},
       ByMac(kA),
       N,
       false,
       "two devices share one MAC"},
      {"by the real node's address beside a forger",
       {{N, kA, kIp2}, {N, kA, kIp9, kIp2}},
       ByAddress(kIp2),
       N,
       false,
       nullptr},
      {"another maker's node on our node's address",
       {{Z, kA, kIp5}, {N, kOther, kIp5}},
       ByAddress(kIp5),
       N,
       false,
       "give each device an address of its own"},
      {"our node by MAC beside another maker's on its address",
       {{Z, kA, kIp5}, {N, kOther, kIp5}},
       ByMac(kA),
       Z,
       false,
       "nothing can reach one of them alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RigInventory inventory = Fed(c.replies);
    const NamedDevice named =
        c.readdress ? inventory.ForReaddress(c.name, c.kind) : inventory.ForUnicast(c.name, c.kind);
    if (c.refusal == nullptr) {
      EXPECT_NE(named.device, nullptr) << named.refusal;
      EXPECT_EQ(named.refusal, "");
    } else {
      EXPECT_EQ(named.device, nullptr);
      EXPECT_NE(named.refusal.find(c.refusal), std::string::npos) << named.refusal;
    }
  }
}

TEST(RigInventory, NewAddressesJudgedAgainstEveryDevice) {
  RigInventory inventory = Fed({{Z, kA, kIp2}, {N, kOther, kIp5}});
  inventory.SetOwnAddresses({0x7F000001});
  const Device& mover = inventory.devices().front();
  const Ipv4 mask24 = 0xFFFFFF00;
  struct Case {
    Ipv4 address;
    std::optional<Ipv4> netmask;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {kIp3, mask24, nullptr},
      {kIp2, mask24, nullptr},  // where it is already
      {kIp5, mask24, "taken by 02:00:00:00:00:07 (Art-Net node)"},
      {0x7F000001, mask24, "an address of this PC"},
      {0x7F000000, mask24, "network address of 127.0.0.0/24"},
      {0x7F0000FF, mask24, "broadcast address of 127.0.0.0/24"},
      {0x7F0000FF, std::nullopt, nullptr},  // nothing known of its subnet
      {0xFFFFFFFF, std::nullopt, "names no single device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatIpv4(c.address));
    const auto refusal = inventory.RefuseNewAddress(mover, c.address, c.netmask);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      ASSERT_TRUE(refusal);
      EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }
  }
}

}  // namespace
}  // namespace varnok::rig
