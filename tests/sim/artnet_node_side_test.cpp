// The simulated Art-Net node's RDM: what its ArtPollReply says of RDM per
// node and per port, which ports answer, its table, and a device that
// answers a SET with ACK_TIMER and queues its ACK.
#include <gtest/gtest.h>

#include "artnet/artnet_frames.h"
#include "artnet/rdm_packet.h"
#include "sim/sim_node.h"

namespace varnok::sim {
namespace {

// Sends Art-Net polls, table requests and wrapped RDM requests to a simulated node's handler and
// reads the captured replies, without a socket. The fixture gives the node one bind with three
// ports, each with one device: port 0 works, port 1 has RDM off and port 2 is idle. Handle
// collects the replies to a datagram, and Ask builds on it to carry one RDM exchange with the
// device on port 0. Tests change the node directly, and it keeps its state from one call to the
// next.
constexpr Uid kDevice = {0x7F, 0xF0, 0, 0, 0, 1};

class ArtNetNodeSideTest : public ::testing::Test {
 protected:
  ArtNetNodeSideTest() {
    node.address = 0x7F000003;
    SimArtNetNode artNetNode;
    SimBind bind;
    for (std::uint8_t p = 0; p < 3; ++p) {
      SimArtNetNodePort port;
      port.portSwitch = p;
      port.devices.push_back(SimRdmDevice{});
      port.devices.back().uid = kDevice;
      // Port 0's device keeps the UID kDevice, ending in 1; those on ports 1 and 2 end in 2 and 3,
      // so Ask addresses the one on port 0.
      port.devices.back().uid[5] = static_cast<std::uint8_t>(p + 1);
      bind.ports.push_back(port);
    }
    bind.ports[1].rdmOff = true;
    bind.ports[2].idle = true;
    artNetNode.binds.push_back(bind);
    node.artNet = artNetNode;
  }

  // The datagram must be recognised even where no reply is expected, so an empty result means
  // silence and not a message left to others.
  std::vector<Bytes> Handle(const Bytes& datagram) {
    std::vector<Bytes> replies;
    EXPECT_TRUE(HandleArtNetNodeSide(node, datagram,
                                     [&](const Bytes& reply) { replies.push_back(reply); }));
    return replies;
  }
  RdmPacket Ask(std::uint8_t commandClass, std::uint16_t parameterId, Bytes data) {
    RdmPacket request;
    request.destination = kDevice;
    request.source = {0x7F, 0xF0, 0, 0, 0, 0xAA};
    request.commandClass = commandClass;
    request.parameterId = parameterId;
    request.parameterData = std::move(data);
    const auto replies = Handle(BuildStandardArtRdm(0, BuildRdmPacket(request)));
    EXPECT_EQ(replies.size(), 1u);
    if (replies.empty()) return {};
    const auto artRdm = ParseStandardArtRdm(replies[0]);
    EXPECT_TRUE(artRdm);
    const auto response = ParseRdmPacket(artRdm->rdmPacket);
    EXPECT_TRUE(response);
    return *response;
  }

  SimNode node;
};

TEST_F(ArtNetNodeSideTest, ThePollReplySaysWhereRdmGoes) {
  for (const bool rdm : {true, false}) {
    node.artNet->rdm = rdm;
    const auto replies = Handle(BuildArtPoll());
    ASSERT_EQ(replies.size(), 1u);
    const auto reply = ParseArtPollReply(replies[0]);
    ASSERT_TRUE(reply);
    EXPECT_EQ(RdmCapable(reply->status1), rdm);
    EXPECT_TRUE(OutputSending(reply->goodOutputA[0]));
    EXPECT_FALSE(OutputRdmOff(reply->goodOutputB.value()[0]));
    EXPECT_TRUE(OutputRdmOff(reply->goodOutputB.value()[1]));
    EXPECT_FALSE(OutputSending(reply->goodOutputA[2]));
  }
}

TEST_F(ArtNetNodeSideTest, OnlyPortsThatPassRdmSendATable) {
  node.artNet->binds[0].ports[0].tableExtras.push_back({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  const auto replies = Handle(BuildArtTodRequest(0));
  ASSERT_EQ(replies.size(), 1u);
  const auto table = ParseArtTodDataTable(replies[0]);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->uidTotal, 2);
  EXPECT_EQ(table->uids.back(), (Uid{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(Handle(BuildArtTodRequest(1)).empty());  // RDM disabled
  EXPECT_TRUE(Handle(BuildArtTodRequest(2)).empty());  // idle
  node.artNet->rdm = false;
  EXPECT_TRUE(Handle(BuildArtTodRequest(0)).empty());
}

TEST_F(ArtNetNodeSideTest, AnAckTimerDeviceTakesTheSetAndQueuesItsAck) {
  node.artNet->binds[0].ports[0].devices[0].ackTimerTenths = 5;
  const RdmPacket set = Ask(rdm::kSetCommand, rdm::kPidDmxStartAddress, {0x00, 0x2A});
  EXPECT_EQ(set.portOrResponse, rdm::kAckTimer);
  // Five tenths of a second as a 16-bit value, high byte first. The new address 0x002A, or 42, is
  // in force already, though the ACK is still to come.
  EXPECT_EQ(set.parameterData, (Bytes{0x00, 0x05}));
  EXPECT_EQ(node.artNet->binds[0].ports[0].devices[0].startAddress, 42);

  const RdmPacket queued = Ask(rdm::kGetCommand, rdm::kPidQueuedMessage, {rdm::kStatusError});
  EXPECT_EQ(queued.portOrResponse, rdm::kAck);
  // The answer to this GET is the held-back ACK, so it carries the class and parameter of the
  // earlier SET.
  EXPECT_EQ(queued.commandClass, rdm::kSetCommandResponse);
  EXPECT_EQ(queued.parameterId, rdm::kPidDmxStartAddress);

  // The queue held that one message, so asking again gets an empty status list instead.
  const RdmPacket empty = Ask(rdm::kGetCommand, rdm::kPidQueuedMessage, {rdm::kStatusError});
  EXPECT_EQ(empty.commandClass, rdm::kGetCommandResponse);
  EXPECT_EQ(empty.parameterId, rdm::kPidStatusMessages);
  EXPECT_TRUE(empty.parameterData.empty());
}

}  // namespace
}  // namespace varnok::sim
