// Which nodes of a backup may be changed, and why the others may not: the
// planning that varnok-cli restore and the rig window share.
#include "rig/zoridu/restore_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnok::rig {
namespace {

// Nodes differ only in the last byte, so a case can name a node by one number: MacOf(2) is the MAC
// whose text is k2.
Mac MacOf(std::uint8_t last) { return {0x00, 0x50, 0xC2, 0x00, 0x00, last}; }
constexpr Ipv4 kAt2 = 0x7F000002, kAt3 = 0x7F000003, kAt4 = 0x7F000004, kAt9 = 0x7F000009;

NodeRecord Found(std::uint8_t mac, Ipv4 address) {
  NodeRecord node;
  node.mac = MacOf(mac);
  node.address = address;
  node.settings = SettingsReply{};
  node.settings->mac = node.mac;
  node.settings->netmask = 0xFF000000;
  return node;
}

// Only the MAC and the address are set; the other wanted values keep their defaults. Giving the
// address the node already has makes an entry that stays put.
BackupEntry MovingTo(std::uint8_t mac, Ipv4 address) {
  BackupEntry entry;
  entry.mac = MacOf(mac);
  entry.wanted.address = address;
  return entry;
}

// The plan flattened to text, so that a case can state its whole outcome and a failure prints
// readable MACs. Order counts in each list, as the vectors are compared element by element.
struct Planned {
  std::vector<std::string> changed;  // MACs that may be changed
  std::vector<std::string> refused;  // "MAC: why"
  std::vector<std::string> missing;
};

Planned Plan(const std::vector<BackupEntry>& entries, const std::vector<NodeRecord>& found,
             const std::vector<AddressHolder>& others = {}) {
  constexpr Ipv4 kThisPc = 0x7F000001;
  // PlanRestore takes pointers into the caller's vectors, so those must neither grow nor go away
  // while the plan is in use. Here it is used up before the return, and only strings leave.
  std::vector<const BackupEntry*> wanted;
  for (const BackupEntry& entry : entries) wanted.push_back(&entry);
  std::vector<const NodeRecord*> nodes;
  for (const NodeRecord& node : found) nodes.push_back(&node);
  const RestorePlan plan = PlanRestore(wanted, nodes, others, {kThisPc});
  Planned planned;
  for (const NodeRestore& restore : plan.nodes) {
    // An empty refusal is what marks a node as free to be changed; there is no separate flag.
    if (restore.refusal.empty()) {
      planned.changed.push_back(MacText(restore.entry.mac));
    } else {
      planned.refused.push_back(MacText(restore.entry.mac) + ": " + restore.refusal);
    }
  }
  planned.missing = plan.missing;
  return planned;
}

// These must match what MacText prints for MacOf(2), MacOf(3) and MacOf(4), since the expected
// texts are built from them.
const std::string k2 = "00:50:C2:00:00:02", k3 = "00:50:C2:00:00:03", k4 = "00:50:C2:00:00:04";

TEST(RestorePlan, RefusesEveryMoveThatWouldLeaveTwoNodesOnOneAddress) {
  struct Case {
    const char* name;
    std::vector<BackupEntry> entries;
    std::vector<NodeRecord> found;
    // Addresses held by devices that are not among the read nodes; they block a move just as a
    // found node does.
    std::vector<AddressHolder> others;
    Planned expected;
  };
  const Case cases[] = {
      {"to a free address", {MovingTo(2, kAt9)}, {Found(2, kAt2)}, {}, {{k2}, {}, {}}},
      {"staying where it is", {MovingTo(2, kAt2)}, {Found(2, kAt2)}, {}, {{k2}, {}, {}}},
      {"to an address another node holds",
       {MovingTo(2, kAt3)},
       {Found(2, kAt2), Found(3, kAt3)},
       {},
       {{}, {k2 + ": 127.0.0.3 is taken by " + k3}, {}}},
      {"to an address a node that was not read holds",
       {MovingTo(2, kAt4)},
       {Found(2, kAt2)},
       {{kAt4, MacOf(4)}},
       {{}, {k2 + ": 127.0.0.4 is taken by " + k4}, {}}},
      {"two nodes swapping addresses",
       {MovingTo(2, kAt3), MovingTo(3, kAt2)},
       {Found(2, kAt2), Found(3, kAt3)},
       {},
       {{},
        {k2 + ": 127.0.0.3 is taken by " + k3 +
             ", which the file moves to 127.0.0.2: move one of them to a free address first",
         k3 + ": 127.0.0.2 is taken by " + k2 +
             ", which the file moves to 127.0.0.3: move one of them to a free address first"},
        {}}},
      {"a chain: one takes the address the other leaves for a free one",
       {MovingTo(2, kAt3), MovingTo(3, kAt9)},
       {Found(2, kAt2), Found(3, kAt3)},
       {},
       {{k3, k2}, {}, {}}},
      {"a chain whose first move is refused",
       {MovingTo(2, kAt3), MovingTo(3, kAt4)},
       {Found(2, kAt2), Found(3, kAt3)},
       {{kAt4, MacOf(4)}},
       {{},
        {k2 + ": 127.0.0.3 is taken by " + k3 + ", whose own move to 127.0.0.4 is refused",
         k3 + ": 127.0.0.4 is taken by " + k4},
        {}}},
      {"to this PC's own address",
       {MovingTo(2, 0x7F000001)},
       {Found(2, kAt2)},
       {},
       {{}, {k2 + ": 127.0.0.1 is an address of this PC"}, {}}},
      {"two nodes moving to one free address",
       {MovingTo(2, kAt9), MovingTo(3, kAt9)},
       {Found(2, kAt2), Found(3, kAt3)},
       {},
       {{},
        {k2 + ": the file gives 127.0.0.9 to it and to " + k3,
         k3 + ": the file gives 127.0.0.9 to it and to " + k2},
        {}}},
      {"one MAC answering from two addresses",
       {MovingTo(2, kAt9)},
       {Found(2, kAt2), Found(2, kAt3)},
       {},
       {{},
        {},
        {k2 + " answers from 127.0.0.2 and from 127.0.0.3: two devices share one MAC; neither "
              "was changed"}}},
      {"not found",
       {MovingTo(2, kAt9)},
       {Found(3, kAt3)},
       {},
       {{}, {}, {k2 + ": in the file, not found"}}},
  };
  for (const Case& c : cases) {
    const Planned planned = Plan(c.entries, c.found, c.others);
    EXPECT_EQ(planned.changed, c.expected.changed) << c.name;
    // Compares the full wording, so a changed message in the planner has to be changed here too.
    EXPECT_EQ(planned.refused, c.expected.refused) << c.name;
    EXPECT_EQ(planned.missing, c.expected.missing) << c.name;
  }
}

TEST(RestorePlan, ARefusedNodeIsNeverSentAnythingAndSaysWhy) {
  const std::vector<BackupEntry> entries = {MovingTo(2, kAt3)};
  const std::vector<NodeRecord> found = {Found(2, kAt2), Found(3, kAt3)};
  std::vector<const NodeRecord*> nodes = {&found[0], &found[1]};
  // Without the last two arguments, the only thing in the way is node 3, found on 127.0.0.3. The
  // plan is read further down, so `entries` and `found` stay alive beside it.
  RestorePlan plan = PlanRestore({&entries[0]}, nodes);
  ASSERT_EQ(plan.nodes.size(), 1u);
  EXPECT_FALSE(plan.nodes[0].differences.empty()) << "the dry run still shows what differs";
  EXPECT_EQ(RestoreProblems(plan.nodes[0]),
            std::vector<std::string>{"127.0.0.3 is taken by " + k3 + "; nothing was sent to it"});
}

}  // namespace
}  // namespace varnok::rig
