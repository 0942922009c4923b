// Merging ArtPollReplies into nodes: one node per MAC and address with the
// ports of all its binds and the root device's names.
#include <gtest/gtest.h>

#include "artnet/artnet_frames.h"
#include "rig/artnet/artnet_node.h"

namespace varnok::rig {
namespace {

// Builds a reply and parses it again, so the table gets only what survives the wire format. Pass
// at most four outputs, since each takes one slot of the port arrays. The default MAC is the same
// for all calls, so replies merged from one sender address belong to one node unless a test gives
// another MAC.
ArtPollReplyInfo Reply(std::uint8_t bindIndex, std::uint8_t net, std::uint8_t subNet,
                       std::vector<std::uint8_t> outputs, Mac mac = {2, 0, 0, 0, 0, 1}) {
  ArtPollReplyContent c;
  c.address = 0x0A000005;
  c.netSwitch = net;
  c.subSwitch = subNet;
  c.shortName = "bind " + std::to_string(bindIndex);
  c.numPorts = static_cast<std::uint16_t>(outputs.size());
  c.portTypes = {};
  c.goodOutputA = {};
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    c.portTypes[i] = 0x80;
    c.swOut[i] = outputs[i];
  }
  c.goodOutputA[0] = 0x02;  // LTP on the first port
  c.mac = mac;
  c.bindIndex = bindIndex;
  return *ParseArtPollReply(BuildArtPollReply(c));
}

// Bind 2 arrives first and last, yet bind 1's four ports lead. The total is 4 + 2 = 6 ports;
// adding the last reply instead of replacing with it would make 8.
TEST(ArtNetNodeTableTest, BindsOfOneMacBecomeOneNodeInBindOrder) {
  ArtNetNodeTable table;
  table.Merge(Reply(2, 0, 1, {4, 5}), 0x0A000005);
  table.Merge(Reply(1, 0, 0, {0, 1, 2, 3}), 0x0A000005);
  table.Merge(Reply(2, 0, 1, {6, 7}), 0x0A000005);  // a later reply of bind 2 replaces it
  ASSERT_EQ(table.size(), 1u);
  const ArtNetNode& node = *table.Sorted()[0];
  ASSERT_EQ(node.ports.size(), 6u);
  EXPECT_EQ(node.shortName, "bind 1");  // names from the root device
  EXPECT_EQ(node.ports[0].bindIndex, 1);
  EXPECT_TRUE(node.ports[0].ltp);
  EXPECT_EQ(node.ports[4].bindIndex, 2);
  // Port numbers start again at 1 in each bind. The Port-Address joins the switches as Net << 8,
  // SubNet << 4 and SwOut: 0, 1 and 6 give 0x0016, and the next port, with 7, gives 23.
  EXPECT_EQ(node.ports[4].number, 1);
  EXPECT_EQ(node.ports[4].portAddress, 0x0016);
  EXPECT_EQ(PortText(node.ports[5]), "out 0:1:7 (23)");
}

// BindIndex 0 and 1 name the same root, so the second reply replaces the first and only port
// address 2 is left at 0x0A000007. With a zero MAC the sender's address alone separates that node
// from the one at 0x0A000008.
TEST(ArtNetNodeTableTest, BindIndexZeroIsTheRootAndZeroMacsAreKeyedByAddress) {
  ArtNetNodeTable table;
  table.Merge(Reply(0, 0, 0, {1}, Mac{}), 0x0A000007);
  table.Merge(Reply(1, 0, 0, {2}, Mac{}), 0x0A000007);  // the same root device
  table.Merge(Reply(1, 0, 0, {3}, Mac{}), 0x0A000008);  // another node
  table.Merge(Reply(1, 127, 15, {15}), 0x0A000009);
  ASSERT_EQ(table.size(), 3u);
  const auto nodes = table.Sorted();
  // This node was merged last and has the highest address, but sorts first because its MAC is not
  // zero. Its address is the top of the range: 127 * 256 + 15 * 16 + 15 = 32767.
  EXPECT_EQ(nodes[0]->ports.at(0).portAddress, 32767);  // MACs first
  EXPECT_EQ(nodes[1]->address, 0x0A000007u);
  ASSERT_EQ(nodes[1]->ports.size(), 1u);
  EXPECT_EQ(nodes[1]->ports[0].portAddress, 2);
  EXPECT_EQ(table.Find(Mac{}, 0x0A000008)->ports[0].portAddress, 3);
}

TEST(ArtNetNodeTableTest, AKnownMacFromAnotherAddressIsAnotherNodeNeverAnUpdate) {
  ArtNetNodeTable table;
  table.Merge(Reply(1, 0, 0, {1}), 0x0A000005);
  // A copy of that reply, names changed, sent from a third host.
  ArtPollReplyInfo forged = Reply(1, 0, 0, {9});
  forged.shortName = "forged";
  table.Merge(forged, 0x0A000063);
  ASSERT_EQ(table.size(), 2u);
  // Find needs the MAC and the sender's address together, as both nodes here share the MAC. The
  // first must keep its name and its port address 1, untouched by the later reply.
  const ArtNetNode* real = table.Find({2, 0, 0, 0, 0, 1}, 0x0A000005);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->shortName, "bind 1");
  EXPECT_EQ(real->ports.at(0).portAddress, 1);
  const ArtNetNode* forger = table.Find({2, 0, 0, 0, 0, 1}, 0x0A000063);
  ASSERT_NE(forger, nullptr);
  EXPECT_EQ(forger->namedAddress, 0x0A000005u) << "the address its reply claims, kept apart";
  const RigInventory rig = ArtNetInventory(table);
  EXPECT_EQ(rig.ClashesOf(*rig.Find(DeviceKind::kArtNet, forger->mac, 0x0A000063)).size(), 2u);
}

TEST(ArtNetNodeTableTest, ShortRepliesAreRefusedWithTheirLength) {
  ArtPollReplyContent c;
  const Bytes full = BuildArtPollReply(c);
  EXPECT_TRUE(ParseStandardPollReply(ByteView(full).first(207)));
  const auto cut = ParseStandardPollReply(ByteView(full).first(206));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.rejection().Describe(), "206 < 207 bytes");
}

}  // namespace
}  // namespace varnok::rig
