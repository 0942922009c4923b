// ArtPollReplies of other makers' nodes read as their senders meant them:
// ports that both send and receive, older 207-byte replies without a
// BindIndex (one per four ports), resent replies and short ones. Each case
// is the bytes one device sent, in the order they arrived.
#include <gtest/gtest.h>

#include "artnet/artnet_frames.h"
#include "rig/artnet/artnet_changes.h"
#include "rig/artnet/artnet_node.h"

namespace varnok::rig {
namespace {

// Serves both as the address inside each reply and as the sender given to Merge, so the two agree
// and the replies of a case gather in one node.
constexpr Ipv4 kSender = 0x0A000005;

// One reply's ports: PortTypes and SwIn/SwOut of up to four ports.
struct ReplyPorts {
  // The cases fill this struct by position, so the order of the fields matters: types, swIn,
  // swOut, count, bindIndex, size.
  PortBytes types{}, swIn{}, swOut{};
  // Ports past this count are left out even when their bytes are set: the inputs only case fills
  // four entries with a count of 2 and expects two ports.
  std::uint16_t count = 4;
  std::uint8_t bindIndex = 1;
  std::size_t size = 239;  // 207: the older form, without BindIp and BindIndex
};

Bytes ReplyBytes(const ReplyPorts& ports) {
  ArtPollReplyContent c;
  c.address = kSender;
  c.shortName = "dev";
  c.numPorts = ports.count;
  c.portTypes = ports.types;
  c.swIn = ports.swIn;
  c.swOut = ports.swOut;
  c.goodOutputA = {};
  c.mac = {2, 0, 0, 0, 0, 9};
  c.bindIndex = ports.bindIndex;
  Bytes bytes = BuildArtPollReply(c);
  // Cutting the finished reply to 207 bytes drops its tail with the BindIndex, so the value set
  // above does not reach the parser in the older form.
  bytes.resize(ports.size);
  return bytes;
}

// Bit 0x80 of a port type marks an output and 0x40 an input, so 0xC0 is a port with both sides.
constexpr PortBytes kOutputs{0x80, 0x80, 0x80, 0x80};
constexpr PortBytes kInputs{0x40, 0x40, 0x40, 0x40};
constexpr PortBytes kBoth{0xC0, 0xC0, 0xC0, 0xC0};  // olad reports its ports so

struct Case {
  const char* name;
  std::vector<ReplyPorts> replies;
  std::string ports;  // PortText of every port, joined by ", "
};

std::string PortsText(const ArtNetNode& node) {
  std::string text;
  for (const ArtNetNodePort& port : node.ports) text += (text.empty() ? "" : ", ") + PortText(port);
  return text;
}

// Without a BindIndex nothing in a reply says which one it is, so arrival order and repeats
// decide. A repeat of a known reply must add no ports, and a new one adds its own after those
// before it: first, second, first, third, second ends as 4 + 4 + 2 = 10 ports. Replies with a
// BindIndex are ordered by it instead, whatever their arrival.
TEST(ArtNetReplyReadingTest, EveryDevicesRepliesReadAsMeant) {
  const ReplyPorts legacyFirst{kOutputs, {}, {0, 1, 2, 3}, 4, 0, 207};
  const ReplyPorts legacySecond{kOutputs, {}, {4, 5, 6, 7}, 4, 0, 207};
  const ReplyPorts legacyThird{kOutputs, {}, {8, 9}, 2, 0, 207};
  const Case cases[] = {
      {"two-way ports show both sides",
       {{{0xC0, 0x80, 0x40, 0}, {2, 0, 5, 0}, {1, 3, 0, 0}, 3}},
       "out 0:0:1 (1) in 0:0:2 (2), out 0:0:3 (3), in 0:0:5 (5)"},
      {"olad's four two-way ports",
       {{kBoth, {4, 5, 6, 7}, {0, 1, 2, 3}}},
       "out 0:0:0 (0) in 0:0:4 (4), out 0:0:1 (1) in 0:0:5 (5), out 0:0:2 (2) in 0:0:6 (6), out "
       "0:0:3 (3) in 0:0:7 (7)"},
      {"inputs only", {{kInputs, {1, 2, 3, 4}, {}, 2}}, "in 0:0:1 (1), in 0:0:2 (2)"},
      {"older replies without BindIndex: each four ports in arrival order",
       {legacyFirst, legacySecond, legacyThird},
       "out 0:0:0 (0), out 0:0:1 (1), out 0:0:2 (2), out 0:0:3 (3), out 0:0:4 (4), out 0:0:5 (5), "
       "out 0:0:6 (6), out 0:0:7 (7), "
       "out 0:0:8 (8), out 0:0:9 (9)"},
      {"an older single reply sent twice is one reply",
       {legacyFirst, legacyFirst},
       "out 0:0:0 (0), out 0:0:1 (1), out 0:0:2 (2), out 0:0:3 (3)"},
      {"older replies sent twice over: the second round replaces the first",
       {legacyFirst, legacySecond, legacyFirst, legacySecond},
       "out 0:0:0 (0), out 0:0:1 (1), out 0:0:2 (2), out 0:0:3 (3), out 0:0:4 (4), out 0:0:5 (5), "
       "out 0:0:6 (6), out 0:0:7 (7)"},
      {"a repeat of the first in the middle of a round: the round goes on",
       {legacyFirst, legacySecond, legacyFirst, legacyThird, legacySecond},
       "out 0:0:0 (0), out 0:0:1 (1), out 0:0:2 (2), out 0:0:3 (3), out 0:0:4 (4), out 0:0:5 (5), "
       "out 0:0:6 (6), out 0:0:7 (7), "
       "out 0:0:8 (8), out 0:0:9 (9)"},
      {"BindIndex zero is the older form too",
       {{kOutputs, {}, {0, 1, 2, 3}, 4, 0, 239}, {kOutputs, {}, {4, 5}, 2, 0, 239}},
       "out 0:0:0 (0), out 0:0:1 (1), out 0:0:2 (2), out 0:0:3 (3), out 0:0:4 (4), out 0:0:5 (5)"},
      {"replies with a BindIndex: a later one of a bind replaces it",
       {{kOutputs, {}, {0, 1}, 2, 2}, {kOutputs, {}, {4, 5}, 2, 1}, {kOutputs, {}, {6, 7}, 2, 2}},
       "out 0:0:4 (4), out 0:0:5 (5), out 0:0:6 (6), out 0:0:7 (7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArtNetNodeTable table;
    for (const ReplyPorts& reply : c.replies) {
      const auto parsed = ParseStandardPollReply(ReplyBytes(reply));
      // The reply is dereferenced next, so a refused one must end the test here. That also leaves
      // the remaining cases unrun.
      ASSERT_TRUE(parsed) << parsed.rejection().Describe();
      table.Merge(*parsed, kSender);
    }
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(PortsText(*table.Sorted()[0]), c.ports);
  }
}

// Ports are numbered through the whole node, so port 5 is the first port of the second reply. It
// can be changed when that reply has BindIndex 2, but not when it carries none, as an ArtAddress
// could not say which reply it means.
TEST(ArtNetReplyReadingTest, ChangesReachOnlyTheSidesAndRepliesAnArtAddressCanName) {
  const ReplyPorts twoWay{kBoth, {4, 5, 6, 7}, {0, 1, 2, 3}};
  const ReplyPorts outputsOnly{kOutputs, {}, {0, 1, 2, 3}};
  const ReplyPorts unboundFirst{kOutputs, {}, {0, 1, 2, 3}, 4, 0, 207};
  const ReplyPorts unboundSecond{kOutputs, {}, {4, 5}, 2, 0, 207};
  const ReplyPorts rootZero{kOutputs, {}, {0, 1, 2, 3}, 4, 0};
  const ReplyPorts bindTwo{kOutputs, {}, {4, 5}, 2, 2};
  struct Case {
    const char* name;
    std::vector<ReplyPorts> replies;
    // Port number to new Port-Address, one map for each side. An ArtAddress has a single Net for
    // all ports of a bind: moving outputs 1 to 4 to 0x100 and up takes them from Net 0 to Net 1
    // and would drag the input sides along, so it is refused until those are given addresses in
    // Net 1 as well, 0x104 to 0x107.
    std::map<int, std::uint16_t> outputs, inputs;
    std::string refusal;  // empty: the changes can be sent
  };
  const Case cases[] = {
      {"an input side alone", {twoWay}, {}, {{2, 9}}, ""},
      {"both sides of one port", {twoWay}, {{1, 14}}, {{1, 15}}, ""},
      {"a new Net moves the input sides too",
       {twoWay},
       {{1, 0x100}, {2, 0x101}, {3, 0x102}, {4, 0x103}},
       {},
       "input sides too"},
      {"a new Net with every side given",
       {twoWay},
       {{1, 0x100}, {2, 0x101}, {3, 0x102}, {4, 0x103}},
       {{1, 0x104}, {2, 0x105}, {3, 0x106}, {4, 0x107}},
       ""},
      {"an output has no input side", {outputsOnly}, {}, {{1, 3}}, "no input side"},
      {"the first of replies without a BindIndex", {unboundFirst, unboundSecond}, {{4, 9}}, {}, ""},
      {"a later one of them",
       {unboundFirst, unboundSecond},
       {{5, 9}},
       {},
       "port 5 is described by the node's reply 2, which carries no BindIndex"},
      {"a root of BindIndex zero beside a bind that names itself",
       {rootZero, bindTwo},
       {{5, 9}},
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArtNetNodeTable table;
    for (const ReplyPorts& reply : c.replies)
      table.Merge(*ParseArtPollReply(ReplyBytes(reply)), kSender);
    ArtNetChanges changes;
    changes.portAddresses = c.outputs;
    changes.inputAddresses = c.inputs;
    // The inventory is empty, so no other device can be the cause of a refusal: it comes from the
    // node and the changes alone. A returned text means refused, and nothing returned means the
    // changes can be sent.
    const auto refusal = CheckArtNetChanges(*table.Sorted()[0], changes, RigInventory{});
    if (c.refusal.empty()) {
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      ASSERT_TRUE(refusal);
      // Only a telling part of the refusal is matched, so its other words may change without
      // breaking the case.
      EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }
  }
}

TEST(ArtNetReplyReadingTest, AShortReplyIsMeasuredAgainstTheStandardLength) {
  const Bytes full = ReplyBytes({});
  // The last size is one byte below the limit. The message must name the size received, so 120
  // bytes give 120 < 207 bytes.
  for (const std::size_t size : {std::size_t{120}, std::size_t{187}, std::size_t{206}}) {
    const auto cut = ParseStandardPollReply(ByteView(full).first(size));
    ASSERT_FALSE(cut) << size;
    EXPECT_EQ(cut.rejection().Describe(), std::to_string(size) + " < 207 bytes");
  }
}

}  // namespace
}  // namespace varnok::rig
