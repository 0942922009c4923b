// The node's answers to job frames, called directly: no sockets.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"
#include "jobproto/job_frame.h"
#include "sim/sim_node.h"

namespace varnok::sim {
namespace {

// Hands built or hand-written datagrams straight to HandleJobSide and checks three results: the
// replies passed to its callback, the fields of the node afterwards and the verdict it returns.
// The fixture owns one SimNode, so changes made by one Send are still there for the next Send of
// the same test, while another test starts from a fresh node. Several checks compare against the
// node's default field values, so changing those defaults breaks tests here.
const Bytes kStatusOk = {0x00, 0x01, 0x97};
const Bytes kStatusError = {0x00, 0x01, 0x99};
const Mac kOwnMac = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x10};
const Mac kOtherMac = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x05};
const Mac kEveryMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class JobSideTest : public ::testing::Test {
 protected:
  // Only the identity is set. The other fields keep their defaults, which later tests count on,
  // such as netmask 0xFF000000, outputBits 0x0F and server 0.
  JobSideTest() {
    node_.mac = kOwnMac;
    node_.address = 0x7F000002u;
  }

  // The replies the node gives to one datagram; `handled` gets the side's verdict.
  std::vector<Bytes> Send(const Bytes& datagram, bool* handled = nullptr) {
    std::vector<Bytes> replies;
    // The callback appends to a local vector, so the replies counted are those given before
    // HandleJobSide returns.
    const bool recognised =
        HandleJobSide(node_, datagram, false, [&](const Bytes& r) { replies.push_back(r); });
    if (handled) *handled = recognised;
    return replies;
  }

  SimNode node_;
};

TEST_F(JobSideTest, DiscoverRequestGetsMacAndAddress) {
  const auto replies = Send(BuildDiscoverRequest());
  ASSERT_EQ(replies.size(), 1u);
  // The first two bytes are a big-endian count of what follows: 0x000B is 11, made of the command
  // byte 0xBF, six MAC bytes and four address bytes.
  EXPECT_EQ(replies[0],
            (Bytes{0x00, 0x0B, 0xBF, 0x00, 0x50, 0xC2, 0x00, 0x00, 0x10, 0x7F, 0x00, 0x00, 0x02}));
}

TEST_F(JobSideTest, SettingsReplyFullAndShort) {
  node_.netmask = 0xFFFFFF00u;
  node_.server = 0x7F000001u;
  node_.gateway = 0x7F0000FEu;
  auto replies = Send(BuildSettingsRequest());
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(replies[0].size(), 43u);
  const auto full = ParseSettingsReply(replies[0]);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->flashFlags, node_.flashFlags);
  EXPECT_EQ(full->mac, kOwnMac);
  EXPECT_EQ(full->netmask, 0xFFFFFF00u);
  EXPECT_EQ(full->broadcast, node_.broadcast);
  EXPECT_EQ(full->anPort, 6454);
  EXPECT_EQ(full->server, 0x7F000001u);
  EXPECT_EQ(full->gateway, 0x7F0000FEu);

  node_.shortSettingsReply = true;
  replies = Send(BuildSettingsRequest());
  ASSERT_EQ(replies.size(), 1u);
  // The short form is 16 bytes smaller than the full 43, from the same node with only the switch
  // changed.
  EXPECT_EQ(replies[0].size(), 27u);
}

TEST_F(JobSideTest, SetIpAddressOnlyForOwnOrEveryMac) {
  // A foreign MAC gets silence, not an error status, because a broadcast command reaches nodes it
  // is not meant for.
  EXPECT_TRUE(Send(BuildSetIpAddress(kOtherMac, 0x7F000032u)).empty());
  EXPECT_EQ(node_.address, 0x7F000002u);

  EXPECT_EQ(Send(BuildSetIpAddress(kOwnMac, 0x7F000032u)), std::vector<Bytes>{kStatusOk});
  EXPECT_EQ(node_.address, 0x7F000032u);

  EXPECT_EQ(Send(BuildSetIpAddress(kEveryMac, 0x7F000033u)), std::vector<Bytes>{kStatusOk});
  EXPECT_EQ(node_.address, 0x7F000033u);
}

TEST_F(JobSideTest, SetNetmaskByMac) {
  EXPECT_TRUE(Send(BuildSetNetmask(kOtherMac, 0xFFFF0000u)).empty());
  EXPECT_EQ(node_.netmask, 0xFF000000u);
  EXPECT_EQ(Send(BuildSetNetmask(kOwnMac, 0xFFFF0000u)), std::vector<Bytes>{kStatusOk});
  EXPECT_EQ(node_.netmask, 0xFFFF0000u);
}

TEST_F(JobSideTest, AddressCommandsApply) {
  // These commands carry no MAC. Three different values are used so that one stored in the wrong
  // field shows up below.
  EXPECT_EQ(Send(BuildSetBroadcast(0x7F0000FFu)), std::vector<Bytes>{kStatusOk});
  EXPECT_EQ(Send(BuildSetServerAddress(0x0A000001u)), std::vector<Bytes>{kStatusOk});
  EXPECT_EQ(Send(BuildSetGatewayAddress(0x0A0000FEu)), std::vector<Bytes>{kStatusOk});
  EXPECT_EQ(node_.broadcast, 0x7F0000FFu);
  EXPECT_EQ(node_.server, 0x0A000001u);
  EXPECT_EQ(node_.gateway, 0x0A0000FEu);
}

TEST_F(JobSideTest, TruncatedCommandsChangeNothing) {
  const Bytes ip = BuildSetIpAddress(kOwnMac, 0x7F000032u);
  // Cutting the last byte makes a MAC-addressed command go unanswered, while the two commands
  // below, which name no MAC, get the error status.
  EXPECT_TRUE(Send(Bytes(ip.begin(), ip.end() - 1)).empty());
  EXPECT_EQ(node_.address, 0x7F000002u);

  const Bytes server = BuildSetServerAddress(0x0A000001u);
  EXPECT_EQ(Send(Bytes(server.begin(), server.end() - 1)), std::vector<Bytes>{kStatusError});
  EXPECT_EQ(node_.server, 0u);

  // 0x00 differs from the default 0x0F, so a cut command that was applied anyway could not pass
  // unnoticed.
  const Bytes outputs = BuildSetOutputs(0x00);
  EXPECT_EQ(Send(Bytes(outputs.begin(), outputs.end() - 1)), std::vector<Bytes>{kStatusError});
  EXPECT_EQ(node_.outputBits, 0x0F);
}

TEST_F(JobSideTest, AutoPatchReadAndSet) {
  auto replies = Send(BuildGetAutoPatch());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].size(), 13u);
  // std::get throws if the reply parsed as another kind, which fails the test.
  auto reply = std::get<AutoPatchReply>(ParseDmxReply(replies[0]));
  EXPECT_EQ(reply.firmwareMajor, 1);
  EXPECT_EQ(reply.firmwareMinor, 7);
  EXPECT_EQ(reply.settings.modes, 0x40);
  EXPECT_EQ(reply.settings.bufferSteps, 8);

  // The values are modes, bufferSteps, lowThreshold, highThreshold and flags, in that order; all
  // are read back below.
  EXPECT_EQ(Send(BuildSetAutoPatch({0x31, 12, 30, 200, 0x0D})), std::vector<Bytes>{kStatusOk});
  EXPECT_TRUE(node_.autoPatcherStarted);
  replies = Send(BuildGetAutoPatch());
  ASSERT_EQ(replies.size(), 1u);
  reply = std::get<AutoPatchReply>(ParseDmxReply(replies[0]));
  EXPECT_EQ(reply.settings.modes, 0x31);
  EXPECT_EQ(reply.settings.bufferSteps, 12);
  EXPECT_EQ(reply.settings.lowThreshold, 30);
  EXPECT_EQ(reply.settings.highThreshold, 200);
  EXPECT_EQ(reply.settings.flags, 0x0D);
}

TEST_F(JobSideTest, DmxTestOnAndOff) {
  EXPECT_EQ(Send(BuildDmxTest(true)), std::vector<Bytes>{kStatusOk});
  EXPECT_TRUE(node_.dmxTestOn);
  EXPECT_EQ(Send(BuildDmxTest(false)), std::vector<Bytes>{kStatusOk});
  EXPECT_FALSE(node_.dmxTestOn);
}

TEST_F(JobSideTest, OutputsSetAndRequested) {
  EXPECT_EQ(Send(BuildSetOutputs(0x05)), std::vector<Bytes>{BuildOutputsReply({0x05, 0x12, 0x0A})});
  EXPECT_EQ(node_.outputBits, 0x05);
  // Asking must return the stored bits and leave them as they are.
  EXPECT_EQ(Send(BuildOutputsRequest()), std::vector<Bytes>{BuildOutputsReply({0x05, 0x12, 0x0A})});
  EXPECT_EQ(node_.outputBits, 0x05);
}

TEST_F(JobSideTest, UnknownDmxSubCommandIsAnError) {
  // The length, 2, matches the two bytes after it, so the sub-command 0x07 is what gets refused,
  // not the size.
  EXPECT_EQ(Send(Bytes{0x00, 0x02, 0xD2, 0x07}), std::vector<Bytes>{kStatusError});
}

TEST_F(JobSideTest, LeavesOtherDatagramsToOtherSides) {
  // Covers an empty datagram, a length with no command byte, frames for another side and an
  // Art-Net packet.
  const std::vector<Bytes> notJob = {
      {},
      {0x00, 0x01},
      BuildJobFrame(job::kBootCommand, Bytes{0xA9, 0, 0, 0, 0, 0, 0, 0, 0}),
      BuildStopFrame(),
      {0x00, 0x01, 0x97},  // another node's status
      {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0x00, 0x0E, 0x00, 0x00},
  };
  for (const Bytes& datagram : notJob) {
    // Starts as true, so the false expected below must have come from the handler.
    bool handled = true;
    EXPECT_TRUE(Send(datagram, &handled).empty());
    EXPECT_FALSE(handled) << datagram.size() << " bytes";
  }
}

}  // namespace
}  // namespace varnok::sim
