/*
 * Drives the dialog's Art-Net side in both directions, against a recorded window, transport and
 * clock. Outgoing cases set texts or fader positions, then click, move, step or tick, and look at
 * the sent bytes; incoming cases build a reply, hand it to Receive and read the labels and state
 * it leaves. Each case calls Start first, and those that take replies name the node with AskNode
 * before any arrives. The list of sent packets accumulates, so it is cleared before a count that
 * must cover one action alone.
 */
#include "app/control_ids.h"
#include "app/dialog_fixture.h"

namespace varnok::testing {
namespace {

using ArtNetLogic = DialogFixture;

// Gives a zero-filled packet, so a test writes just the fields it is about. The copy of 8 takes
// the terminating zero of the ID along, and the opcode goes low byte first: 0x2100 becomes 00 21.
// The length must be at least 12, or the writes run past the end.
Bytes ArtNetHeader(std::uint16_t opCode, std::size_t length) {
  Bytes out(length, 0);
  const char id[] = "Art-Net";
  std::copy(id, id + 8, out.begin());
  out[8] = static_cast<std::uint8_t>(opCode);
  out[9] = static_cast<std::uint8_t>(opCode >> 8);
  out[11] = 14;
  return out;
}

TEST_F(ArtNetLogic, FaderAtTheTopSendsFullLevelAndThirtyResends) {
  Start();
  window_.texts[ctl::kBoardIp] = "10.0.0.5";
  dialog().OnClick(ctl::kDiscover);  // takes the target IP
  transport_.sent.clear();
  // The scale is upside down: position 0 is the top and gives 255, position 55 gives 255 - 55 =
  // 200.
  window_.trackPositions[ctl::kFaders[0]] = 0;
  dialog().OnFaderMoved(ctl::kFaders[0]);
  ASSERT_EQ(transport_.sent.size(), 1u);
  const Bytes first = LastSent().bytes;
  ASSERT_EQ(first.size(), 530u);
  EXPECT_EQ(first[14], 0);  // SubUni
  EXPECT_EQ(first[15], 0);  // Net
  EXPECT_EQ(first[18], 255);
  EXPECT_TRUE(std::all_of(first.begin() + 19, first.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(LastSent().address, 0x0A000005u);
  EXPECT_EQ(LastSent().port, 6454);
  // Five ticks more than there are resends, to show that they stop: the first packet and 30
  // repeats make 31.
  Tick(35);
  ASSERT_EQ(transport_.sent.size(), 31u);
  for (const auto& sent : transport_.sent) EXPECT_EQ(sent.bytes, first);
  EXPECT_EQ(clock_.delays, std::vector<int>(30, 10));
}

TEST_F(ArtNetLogic, FadersFiveAndEightDriveChannelsFiveAndEight) {
  Start();
  SetTarget("10.0.0.5");
  window_.trackPositions[1036] = 55;
  window_.trackPositions[1039] = 0;
  dialog().OnFaderMoved(1036);
  // Levels start at byte 18, so channel 5 is at 18 + 4 = 22 and channel 8 at 25.
  EXPECT_EQ(LastSent().bytes[22], 200);
  EXPECT_EQ(LastSent().bytes[25], 255);
}

TEST_F(ArtNetLogic, SpinnersWrapAndResendTheFaders) {
  Start();
  SetTarget("10.0.0.5");
  // Both spinners step one 16-bit number: one below 0 is 0xFFFF, which changes the high byte's
  // label as well, and one step of the high spinner adds 0x100.
  dialog().OnSpinStep(ctl::kSubUniSpin, -1);
  EXPECT_EQ(dialog().state().universe, 0xFFFF);
  EXPECT_EQ(window_.Text(ctl::kSubUniValue), "255");
  EXPECT_EQ(window_.Text(ctl::kUnivMsbValue), "255");
  EXPECT_EQ(LastSent().bytes[14], 0xFF);
  EXPECT_EQ(LastSent().bytes[15], 0xFF);
  dialog().OnSpinStep(ctl::kSubUniSpin, +1);
  EXPECT_EQ(dialog().state().universe, 0);
  dialog().OnSpinStep(ctl::kUnivMsbSpin, +1);
  EXPECT_EQ(dialog().state().universe, 0x100);
  EXPECT_EQ(window_.Text(ctl::kUnivMsbValue), "1");
  EXPECT_EQ(dialog().state().dmxRepeatsLeft, 30);
}

TEST_F(ArtNetLogic, ArtAddressAndArtIpProgTakeTheFields) {
  Start();
  window_.texts[ctl::kBoardIp] = "10.0.0.5";
  window_.texts[ctl::kArtNetUniverse] = "40000";
  window_.texts[ctl::kStatusLine] = "old";
  dialog().OnClick(ctl::kUpdateUniverse);
  // 40000 is 0x9C40. The state keeps the low 15 bits, 0x1C40 or 7232, while the packet's high byte
  // goes out as 0x9C with its top bit set.
  EXPECT_EQ(dialog().state().universe, 7232);
  EXPECT_EQ(LastSent().bytes.size(), 107u);
  EXPECT_EQ(LastSent().bytes[12], 0x9C);
  EXPECT_EQ(window_.Text(ctl::kStatusLine), "");
  EXPECT_EQ(window_.Text(ctl::kSubUniValue), "0");  // labels are not refreshed here
  window_.texts[ctl::kArtNetPort] = "70000";
  dialog().OnClick(ctl::kUpdateArtNetPort);
  EXPECT_EQ(LastSent().bytes.size(), 34u);
  // 70000 is 0x11170 and is cut to 16 bits, 0x1170, sent high byte first. Sending it leaves the
  // dialog's own port as it was.
  EXPECT_EQ(LastSent().bytes[24], 0x11);
  EXPECT_EQ(LastSent().bytes[25], 0x70);
  EXPECT_EQ(dialog().state().anPort, 6454);
}

TEST_F(ArtNetLogic, PollReplySetsUniverseLabelsAtOnceAndTheFieldOnTheTick) {
  Start();
  AskNode("192.168.0.10");  // the replies' sender
  Bytes reply = ArtNetHeader(0x2100, 239);
  reply[16] = 0x01;
  reply[17] = 0x05;
  const char name[] = "Node";
  std::copy(name, name + 4, reply.begin() + 44);
  // The universe 1335 is 0x0537, put together from three bytes: 5 from 0x85 without its top bit, 3
  // from the low half of 0x13 and 7 from the low half of 0x27. The 5 at byte 190 differs from that
  // 7 to show which of the two is taken.
  reply[18] = 0x85;
  reply[19] = 0x13;
  reply[186] = 0x27;
  reply[190] = 0x05;
  const std::string statusBefore = window_.Text(ctl::kStatusLine);
  Receive(reply);
  EXPECT_EQ(window_.Text(ctl::kVersionLine), "V1.05 - Node");
  EXPECT_EQ(dialog().state().universe, 1335);
  EXPECT_EQ(window_.Text(ctl::kSubUniValue), "55");
  EXPECT_EQ(window_.Text(ctl::kUnivMsbValue), "5");
  // The edit field waits for the timer tick; until then just the labels show the new universe.
  EXPECT_EQ(window_.Text(ctl::kArtNetUniverse), "");
  EXPECT_EQ(window_.Text(ctl::kStatusLine), statusBefore);
  EXPECT_EQ(window_.Text(ctl::kDumpLine).size(), 360u);
  dialog().OnTimerTick();
  EXPECT_EQ(window_.Text(ctl::kArtNetUniverse), "1335");
}

TEST_F(ArtNetLogic, PollReplyNamesAreLatin1AndControlCharactersBecomeSpaces) {
  struct Case {
    Bytes name;
    const char* shown;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: without the
  // break, "de" or "b" would become part of the escape.
  const Case cases[] = {
      {B({'N', 0xE9, 'd', 'e'}),
       "V1.05 - N\xC3\xA9"
       "de"},                                                          // Latin-1 e-acute
      {B({'a', '\n', 'b', '\r', 'c', '\t', 'd'}), "V1.05 - a b c d"},  // C0
      {B({'a', 0x1B, '[', '2', 'J', 0x7F}), "V1.05 - a [2J "},         // ESC, DEL
      {B({'a', 0x85, 'b', 0x9F}), "V1.05 - a b "},                     // C1, NEL included
      // The UTF-8 bytes of a right-to-left override are three Latin-1 characters.
      {B({'a', 0xE2, 0x80, 0xAE, 'b'}),
       "V1.05 - a\xC3\xA2 \xC2\xAE"
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Start();
    AskNode("192.168.0.10");
    Bytes reply = ArtNetHeader(0x2100, 239);
    reply[16] = 0x01;
    reply[17] = 0x05;
    std::copy(c.name.begin(), c.name.end(), reply.begin() + 44);
    Receive(reply);
    EXPECT_EQ(window_.Text(ctl::kVersionLine), c.shown);
  }
}

TEST_F(ArtNetLogic, TodDataIpProgReplyAndClockReply) {
  Start();
  AskNode("192.168.0.10");  // the replies' sender
  Bytes tod = ArtNetHeader(0x8100, 34);
  const Bytes uid = B({1, 2, 3, 4, 5, 6});
  std::copy(uid.begin(), uid.end(), tod.begin() + 28);
  Receive(tod);
  EXPECT_EQ(window_.Text(ctl::kRdmUidLine), "RDM ID = 01 02 03 04 05 06");
  Bytes ipProg = ArtNetHeader(0xF900, 34);
  // Address, mask and port follow each other from byte 16; the port is high byte first, 0x1936 =
  // 6454.
  const Bytes fields = B({10, 0, 0, 5, 255, 0, 0, 0, 0x19, 0x36});
  std::copy(fields.begin(), fields.end(), ipProg.begin() + 16);
  Receive(ipProg);
  EXPECT_EQ(window_.Text(ctl::kStatusLine),
            "Settings OK: IP 10.0.0.5,  NetMask 255.0.0.0,  AnPort 6454");
  EXPECT_EQ(dialog().state().anPort, 6454);
  Bytes clock = ArtNetHeader(0x8300, 58);
  clock[44] = 0x21;
  clock[45] = 0xC6;
  clock[46] = 0x1A;
  clock[47] = 8;
  // The clock digits are BCD, read as they look in hex: 42 seconds, 21 minutes, 15 hours, then day
  // 20, month 03 and, in the last byte, year 17.
  const Bytes data = B({0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17});
  std::copy(data.begin(), data.end(), clock.begin() + 48);
  Receive(clock);
  EXPECT_EQ(window_.Text(ctl::kClockLine), "15:21:42 20/03/2017");
}

TEST_F(ArtNetLogic, SetClockNeedsTheNodesUidAndAYearWithBcd) {
  Start();
  AskNode("192.168.0.10");  // the replies' sender
  dialog().OnClick(ctl::kSetClock);
  EXPECT_TRUE(transport_.sent.empty());
  Bytes tod = ArtNetHeader(0x8100, 34);
  const Bytes uid = B({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
  std::copy(uid.begin(), uid.end(), tod.begin() + 28);
  Receive(tod);
  dialog().OnSpinStep(ctl::kSubUniSpin, 5);
  // The spinner step sends a fader packet of its own, which would spoil the count of one.
  transport_.sent.clear();
  dialog().OnClick(ctl::kSetClock);
  ASSERT_EQ(transport_.sent.size(), 1u);
  const Bytes& sent = LastSent().bytes;
  ASSERT_EQ(sent.size(), 58u);
  EXPECT_EQ(sent[23], 0x05);
  EXPECT_EQ(sent[56], 0x06);
  EXPECT_EQ(sent[57], 0xBD);
  // The UID is still known here, so the year alone is what stops the packet.
  clock_.now.year = 2100;
  transport_.sent.clear();
  dialog().OnClick(ctl::kSetClock);
  EXPECT_TRUE(transport_.sent.empty());
}

// The burst follows the address of the send before it, not the target field: broadcast after
// Discover, the node's own address once a fader packet has gone there.
TEST_F(ArtNetLogic, TestBurstGoesToThePreviousAddressAtAnPort) {
  Start();
  window_.texts[ctl::kBoardIp] = "10.0.0.5";
  dialog().OnClick(ctl::kDiscover);
  transport_.sent.clear();
  dialog().OnClick(ctl::kTestPacket);
  ASSERT_EQ(transport_.sent.size(), 9u);
  for (const auto& sent : transport_.sent) {
    EXPECT_EQ(sent.address, kBroadcast);
    EXPECT_EQ(sent.port, 6454);
  }
  EXPECT_EQ(transport_.sent[8].bytes.size(), 20u);
  dialog().OnFaderMoved(ctl::kFaders[0]);
  transport_.sent.clear();
  dialog().OnClick(ctl::kTestPacket);
  EXPECT_EQ(LastSent().address, 0x0A000005u);
}

}  // namespace
}  // namespace varnok::testing
