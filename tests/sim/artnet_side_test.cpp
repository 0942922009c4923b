// The simulated node's answers to the tool's Art-Net and RDM datagrams.
#include <gtest/gtest.h>

#include "artnet/artnet_frames.h"
#include "artnet/rdm_clock.h"
#include "sim/sim_node.h"

namespace varnok::sim {
namespace {

// Passes built, altered and hand-written datagrams to the simulated node's Art-Net handler and
// reads the answers with the tool's own parsers, so both ends of the exchange are checked against
// each other. Handle returns whether the node recognised the datagram and appends its answers to
// replies; these are separate findings, since a recognised request may be left unanswered. Replies
// pile up until a test clears them, and the node keeps its universe, port, DMX levels and clock
// between calls.
class ArtNetSideTest : public ::testing::Test {
 protected:
  ArtNetSideTest() {
    node.address = 0x7F000002;  // 127.0.0.2
    node.netmask = 0xFF000000;
    node.mac = {0x00, 0x50, 0xC2, 0x00, 0x80, 0x00};
    node.longName = "Zoridu Sim 1";
    node.rdmUid = {0x50, 0x43, 0x00, 0x00, 0x00, 0x01};
  }

  bool Handle(const Bytes& datagram, bool broadcast = false) {
    return HandleArtNetSide(node, datagram, broadcast,
                            [this](const Bytes& reply) { replies.push_back(reply); });
  }

  Bytes ClockRequest(std::uint8_t commandClass, Bytes data, Uid destination) const {
    RdmRequest r;
    r.destination = destination;
    r.universeLow = static_cast<std::uint8_t>(node.universe);
    r.commandClass = commandClass;
    r.parameterId = rdm::kClockPid;
    r.parameterData = std::move(data);
    return BuildArtRdm(r);
  }

  SimNode node;
  std::vector<Bytes> replies;
};

const Bytes kExampleClock = {0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17};

TEST_F(ArtNetSideTest, LeavesOtherDatagramsAlone) {
  EXPECT_FALSE(Handle({0x00, 0x01, 0xBE}));                                // a job frame
  EXPECT_FALSE(Handle({'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00}));      // no OpCode
  EXPECT_FALSE(Handle(BuildArtNet(artnet::kOpPollReply, Bytes(227, 0))));  // not for a node
  const Bytes address = BuildArtAddress(300);
  EXPECT_FALSE(Handle(Bytes(address.begin(), address.begin() + 104)));  // cut short
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(node.universe, 0);
}

TEST_F(ArtNetSideTest, SaysWhyItLeavesAMessageOfItsOwnAlone) {
  const Bytes address = BuildArtAddress(300);
  // The reason is written through an optional pointer, which the fixture's Handle leaves out.
  std::string why;
  EXPECT_FALSE(HandleArtNetSide(
      node, ByteView(address).first(100), false,
      [this](const Bytes& reply) { replies.push_back(reply); }, &why));
  EXPECT_EQ(why, "ArtAddress: 100 < 105 bytes");
}

TEST_F(ArtNetSideTest, PollGetsTheNodesReplyAndItsRdmUid) {
  // 0x0537 splits into Net 5, Sub-Net 3 and universe 7, the three values found at bytes 18, 19 and
  // 190 below.
  node.universe = 0x0537;
  ASSERT_TRUE(Handle(BuildArtPoll(), true));
  // One poll gets two answers, and their order is fixed: ArtPollReply first, then the RDM UID as
  // ArtTodData.
  ASSERT_EQ(replies.size(), 2u);

  const Bytes& pollReply = replies[0];
  ASSERT_EQ(pollReply.size(), 239u);
  const auto info = ParseArtPollReply(pollReply);
  ASSERT_TRUE(info);
  EXPECT_EQ(ArtPollReplyVersionLine(*info), "V1.05 - Zoridu Sim 1");
  EXPECT_EQ(info->universe, 0x0537);
  EXPECT_EQ(pollReply[18], 0x05);   // NetSwitch
  EXPECT_EQ(pollReply[19], 0x03);   // SubSwitch
  EXPECT_EQ(pollReply[190], 0x07);  // SwOut[0]
  EXPECT_EQ(Bytes(&pollReply[10], &pollReply[14]), (Bytes{127, 0, 0, 2}));
  EXPECT_EQ(Bytes(&pollReply[201], &pollReply[207]), (Bytes{0x00, 0x50, 0xC2, 0x00, 0x80, 0x00}));

  EXPECT_EQ(ParseArtTodData(replies[1]), node.rdmUid);
}

// Bit 7 of a switch byte tells the node to take the bits below it; without that bit the old value
// stays. The parts join as Net, Sub-Net and universe: 0x81, 0x82, 0x8C give 1, 2 and 12, so
// 0x012C, which is 300. With only 0x8A marked on 0x0537, the Sub-Net digit changes and 0x05A7
// results.
struct AddressCase {
  const char* name;
  std::uint16_t before;
  std::uint8_t netSwitch, subSwitch, swOut0;
  std::uint16_t after;
};

TEST_F(ArtNetSideTest, AddressProgramsTheSwitchesWithBitSeven) {
  const std::vector<AddressCase> cases = {
      {"all three", 0x0000, 0x81, 0x82, 0x8C, 300},
      {"all to zero", 0x7FFF, 0x80, 0x80, 0x80, 0},
      {"Sub-Net only", 0x0537, 0x7F, 0x8A, 0x7F, 0x05A7},
      {"Net only", 0x0537, 0x9C, 0x00, 0x0F, 0x1C37},
      {"universe only", 0x0537, 0x05, 0x03, 0x8E, 0x053E},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    node.universe = c.before;
    replies.clear();
    // Starts from a complete packet and overwrites just the three switch bytes, so that each can
    // lack bit 7.
    Bytes address = BuildArtAddress(0);
    address[12] = c.netSwitch;
    address[104] = c.subSwitch;
    address[100] = c.swOut0;
    ASSERT_TRUE(Handle(address));
    EXPECT_EQ(node.universe, c.after);
    ASSERT_EQ(replies.size(), 1u);
    const auto info = ParseArtPollReply(replies[0]);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->universe, c.after);
  }
}

TEST_F(ArtNetSideTest, AddressFromTheToolsBuilder) {
  // A universe has 15 bits: 40000 is 0x9C40, and without its top bit that is 0x1C40, or 7232.
  ASSERT_TRUE(Handle(BuildArtAddress(40000)));
  EXPECT_EQ(node.universe, 7232);
}

TEST_F(ArtNetSideTest, IpProgMovesThePortAndConfirms) {
  ASSERT_TRUE(Handle(BuildArtIpProg(6455)));
  EXPECT_EQ(node.anPort, 6455);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].size(), 34u);
  const auto info = ParseArtIpProgReply(replies[0]);
  ASSERT_TRUE(info);
  EXPECT_EQ(ArtIpProgReplyStatusLine(*info),
            "Settings OK: IP 127.0.0.2,  NetMask 255.0.0.0,  AnPort 6455");
}

TEST_F(ArtNetSideTest, IpProgWithoutProgrammingOrToPortZeroKeepsThePort) {
  Bytes enquiry = BuildArtIpProg(7000);
  enquiry[14] = 0x00;  // Command: nothing to program
  Bytes ipOnly = BuildArtIpProg(7000);
  ipOnly[14] = 0x84;  // program the IP, not the port
  // Each request is still answered, with the port in force: 6454, the one the node starts with.
  for (const Bytes& request : {enquiry, ipOnly, BuildArtIpProg(0)}) {
    replies.clear();
    ASSERT_TRUE(Handle(request));
    EXPECT_EQ(node.anPort, 6454);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(ParseArtIpProgReply(replies[0])->port, 6454);
  }
}

TEST_F(ArtNetSideTest, DmxForItsUniverseIsKept) {
  node.universe = 0x0105;
  DmxFrame frame{};
  frame[6 + 511] = 0x42;  // channel 512
  // Rewrites the universe and the first eight levels and leaves the rest of the frame, so channel
  // 512 still holds 0x42.
  WriteDmxFrame(frame, 0x0105, {255, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_TRUE(Handle(BuildArtDmx(frame)));
  EXPECT_EQ(node.dmxLevels[0], 255);
  EXPECT_EQ(node.dmxLevels[7], 7);
  EXPECT_EQ(node.dmxLevels[511], 0x42);

  WriteDmxFrame(frame, 0x0106, {9, 9, 9, 9, 9, 9, 9, 9});  // another universe
  EXPECT_TRUE(Handle(BuildArtDmx(frame)));
  EXPECT_EQ(node.dmxLevels[0], 255);
  // Stripped to 15 bits, 0xFFFF would equal the node's 0x7FFF, so the node has to compare the
  // whole number.
  WriteDmxFrame(frame, 0xFFFF, {9, 9, 9, 9, 9, 9, 9, 9});
  node.universe = 0x7FFF;  // Net's eighth bit set matches no node
  EXPECT_TRUE(Handle(BuildArtDmx(frame)));
  EXPECT_EQ(node.dmxLevels[0], 255);
  EXPECT_TRUE(replies.empty());
}

TEST_F(ArtNetSideTest, ClockSetThenRead) {
  ASSERT_TRUE(Handle(ClockRequest(rdm::kSetCommand, kExampleClock, node.rdmUid)));
  EXPECT_TRUE(node.clockSet);
  EXPECT_EQ(Bytes(node.clockData.begin(), node.clockData.end()), kExampleClock);
  ASSERT_EQ(replies.size(), 1u);
  auto setAnswer = ParseArtRdm(replies[0]);
  ASSERT_TRUE(setAnswer);
  EXPECT_EQ(replies[0].size(), 50u);
  EXPECT_TRUE(setAnswer->checksumValid);
  EXPECT_EQ(setAnswer->commandClass, rdm::kSetCommandResponse);
  EXPECT_EQ(setAnswer->parameterId, rdm::kClockPid);
  // The answer swaps the ends: it goes back to the controller's UID, from the node's.
  EXPECT_EQ(setAnswer->destination, rdm::kControllerUid);
  EXPECT_EQ(setAnswer->source, node.rdmUid);
  EXPECT_FALSE(ParseClockReplyLine(replies[0]));  // the tool shows only GET answers

  replies.clear();
  ASSERT_TRUE(Handle(ClockRequest(rdm::kGetCommand, {}, node.rdmUid)));
  ASSERT_EQ(replies.size(), 1u);
  // The bytes 0x15, 0x21, 0x42 and 0x20, 0x03, 0x17 come back with their hex digits read as
  // decimal ones.
  EXPECT_EQ(ParseClockReplyLine(replies[0]), "15:21:42 20/03/2017");
  EXPECT_TRUE(ParseArtRdm(replies[0])->checksumValid);
}

TEST_F(ArtNetSideTest, ClockReadBeforeAnySetGivesTheFixedTime) {
  ASSERT_TRUE(Handle(ClockRequest(rdm::kGetCommand, {}, node.rdmUid)));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(ParseClockReplyLine(replies[0]), "12:00:00 01/01/2000");
}

// All-ones is RDM's broadcast address: a request to it is carried out but gets no answer, since
// many nodes would reply at once.
TEST_F(ArtNetSideTest, BroadcastUidSetsTheClockWithoutAnAnswer) {
  ASSERT_TRUE(
      Handle(ClockRequest(rdm::kSetCommand, kExampleClock, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
  EXPECT_TRUE(node.clockSet);
  EXPECT_TRUE(replies.empty());
}

TEST_F(ArtNetSideTest, RdmRequestsItMustNotTakeAreIgnored) {
  Bytes badChecksum = ClockRequest(rdm::kSetCommand, kExampleClock, node.rdmUid);
  badChecksum.back() ^= 0x01;
  RdmRequest realTimeClock;  // the standard parameter, which the node does not use
  realTimeClock.destination = node.rdmUid;
  realTimeClock.commandClass = rdm::kGetCommand;
  realTimeClock.parameterId = 0x0603;
  const Bytes otherPid = BuildArtRdm(realTimeClock);
  const std::vector<Bytes> requests = {
      ClockRequest(rdm::kSetCommand, kExampleClock, {0x50, 0x43, 0, 0, 0, 2}),  // another node
      badChecksum,
      otherPid,
      ClockRequest(rdm::kSetCommand, {0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01}, node.rdmUid),
  };
  // All four are recognised as the node's kind of message, hence true, but change nothing: a
  // foreign UID, a bad sum, another parameter, and clock data of seven bytes where eight are
  // needed.
  for (const Bytes& request : requests) EXPECT_TRUE(Handle(request));
  EXPECT_FALSE(node.clockSet);
  EXPECT_TRUE(replies.empty());
}

}  // namespace
}  // namespace varnok::sim
