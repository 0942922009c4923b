// The replies the tool reads and the requests the node reads.
#include <gtest/gtest.h>

#include <functional>

#include "artnet/artnet_frames.h"
#include "artnet/rdm_clock.h"
#include "wire_bytes.h"

namespace varnok {
namespace {

// An ArtPollReply with the given switches, everything else zero.
Bytes PollReply(std::uint8_t netSwitch, std::uint8_t subSwitch, std::uint8_t swIn0,
                std::uint8_t swOut0) {
  // The header takes the first 12 bytes, so 227 zeros bring the datagram to 239 bytes, and the
  // indexes set below all fall inside it.
  Bytes d = wire::Concat({wire::ArtNetHeader(0x00, 0x21), wire::Repeat(0, 239 - 12)});
  d[16] = 0x01;  // VersInfoH
  d[17] = 0x05;  // VersInfoL
  d[18] = netSwitch;
  d[19] = subSwitch;
  d[44] = 'N', d[45] = 'o', d[46] = 'd', d[47] = 'e';
  d[186] = swIn0;
  d[190] = swOut0;
  return d;
}

// The universe arrives in three pieces: NetSwitch gives bits 8 to 14, SubSwitch bits 4 to 7 and
// SwIn[0] bits 0 to 3. Each input here has a higher bit set that must be masked off: 0x85 gives 5,
// 0x13 gives 3 and 0x27 gives 7.
TEST(ParseArtPollReplyTest, RebuildsTheUniverseFromNetSubNetAndTheFirstInput) {
  const auto info = ParseArtPollReply(PollReply(0x85, 0x13, 0x27, 0x05));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->universe, 1335);  // 0x0537: SwIn[0] gives 7, not SwOut[0]'s 5
  EXPECT_EQ(info->universe & 0xFF, 55);
  EXPECT_EQ(info->universe >> 8, 5);
  EXPECT_EQ(info->versionHigh, 0x01);
  EXPECT_EQ(info->versionLow, 0x05);
  EXPECT_EQ(info->longName, "Node");
  EXPECT_EQ(ArtPollReplyVersionLine(*info), "V1.05 - Node");
}

TEST(ParseArtPollReplyTest, TakesAtMostSixtyFourNameBytes) {
  Bytes d = PollReply(0, 0, 0, 0);
  // The name field covers bytes 44 to 107. With no zero inside it, only the field's width can end
  // the name; a parser that searched on for a zero would return the Y as a 65th character.
  std::fill(&d[44], &d[108], std::uint8_t{'X'});  // no closing zero; byte 108 is NodeReport
  d[108] = 'Y';
  const auto info = ParseArtPollReply(d);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->longName, std::string(64, 'X'));
}

// Printed in decimal, these two bytes would read 26 and 11. An empty name still leaves the
// separator with its trailing space.
TEST(ParseArtPollReplyTest, ShowsVersionDigitsInHex) {
  ArtPollReplyInfo info;
  info.versionHigh = 0x1A;
  info.versionLow = 0x0B;
  info.longName = "";
  EXPECT_EQ(ArtPollReplyVersionLine(info), "V1A.0B - ");
}

// The switch values have no surplus bits this time, so 0x12, 0x0C and 0x09 join to 0x12C9. A field
// moved in both builder and parser would still pass here; the fixed offsets in PollReply catch
// that.
TEST(ParseArtPollReplyTest, ReadsBackWhatTheNodeBuilds) {
  ArtPollReplyContent content;
  content.versionHigh = 2;
  content.versionLow = 0x10;
  content.netSwitch = 0x12;
  content.subSwitch = 0x0C;
  content.swIn[0] = 0x09;
  content.longName = "Zoridu 4";
  const auto info = ParseArtPollReply(BuildArtPollReply(content));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->universe, 0x12C9);
  EXPECT_EQ(ArtPollReplyVersionLine(*info), "V2.10 - Zoridu 4");
}

TEST(ParseArtTodDataTest, TakesTheFirstUidEvenWhenUidCountIsZero) {
  Bytes d = BuildArtTodData(0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
  // The first UID occupies bytes 28 to 33 and is returned whatever this count says.
  d[27] = 0x00;  // UidCount
  EXPECT_EQ(ParseArtTodData(d), (Uid{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
}

TEST(ParseArtIpProgReplyTest, ShowsAddressNetmaskAndPort) {
  // Each address is a 32-bit number with its first octet in the top byte: 0xC0A80A14 splits into
  // C0, A8, 0A and 14, which is 192.168.10.20. Port 0x1936 is 6454.
  const auto info = ParseArtIpProgReply(BuildArtIpProgReply(0xC0A80A14, 0xFFFF0000, 0x1936));
  ASSERT_TRUE(info);
  EXPECT_EQ(ArtIpProgReplyStatusLine(*info),
            "Settings OK: IP 192.168.10.20,  NetMask 255.255.0.0,  AnPort 6454");
}

TEST(NodeSideParsersTest, ReadWhatTheToolBuilds) {
  // 300 is 0x012C, so Net is 1, Sub-Net 2 and the universe within it 12. Each is sent with bit 7
  // set, the mark that tells a node to apply the value, which turns them into 0x81, 0x82 and 0x8C.
  const auto address = ParseArtAddress(BuildArtAddress(300));
  ASSERT_TRUE(address);
  EXPECT_EQ(address->netSwitch, 0x81);
  EXPECT_EQ(address->subSwitch, 0x82);
  EXPECT_EQ(address->swOut[0], 0x8C);

  const auto ipProg = ParseArtIpProg(BuildArtIpProg(0x1234));
  ASSERT_TRUE(ipProg);
  EXPECT_EQ(ipProg->command, 0x81);
  EXPECT_EQ(ipProg->port, 0x1234);

  DmxFrame frame{};
  // All 16 bits of the universe have to survive the trip, the top one included. Eight values are
  // given, yet the datagram carries all 512 channels.
  WriteDmxFrame(frame, 0xFF05, {10, 20, 30, 40, 50, 60, 70, 80});
  const Bytes dmx = BuildArtDmx(frame);
  const auto view = ParseArtDmx(dmx);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->universe, 0xFF05);
  ASSERT_EQ(view->channels.size(), 512u);
  EXPECT_EQ(view->channels[0], 10);
  EXPECT_EQ(view->channels[7], 80);
}

TEST(NodeSideParsersTest, ArtDmxWithFewerChannelsGivesJustThose) {
  // After the 12-byte header come two zero bytes, the universe with its low byte first (02 00) and
  // the length with its high byte first (00 04). Mixing up the two byte orders would give universe
  // 0x0200 or a length of 1024.
  Bytes d =
      wire::Concat({wire::ArtNetHeader(0x00, 0x50), {0, 0, 0x02, 0x00, 0x00, 0x04}, {1, 2, 3, 4}});
  const auto view = ParseArtDmx(d);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->universe, 0x0002);
  EXPECT_EQ(Bytes(view->channels.begin(), view->channels.end()), (Bytes{1, 2, 3, 4}));
  // Byte 17 is the low half of the length, so the field now claims six channels where four follow.
  // The datagram is refused as a whole instead of being cut to what is there.
  d[17] = 0x06;  // Length says more than the datagram has
  EXPECT_FALSE(ParseArtDmx(d));
}

TEST(ParsersTest, IgnoreOtherOpCodes) {
  const Bytes tod = BuildArtTodData(0, {1, 2, 3, 4, 5, 6});
  // ParseArtPollReply needs 187 bytes and ParseArtAddress 105. Padding to 239 rules out a refusal
  // for length, so the OpCode has to be what they object to.
  Bytes poll(239, 0);
  std::copy(tod.begin(), tod.end(), poll.begin());  // long enough, wrong OpCode
  EXPECT_FALSE(ParseArtPollReply(poll));
  EXPECT_FALSE(ParseArtIpProgReply(tod));
  EXPECT_FALSE(ParseArtAddress(poll));
  EXPECT_FALSE(ParseArtIpProg(tod));
  EXPECT_FALSE(ParseArtDmx(poll));
  EXPECT_FALSE(ParseArtRdm(tod));
  EXPECT_FALSE(ParseArtTodData(BuildArtIpProgReply(0, 0, 0)));
}

// A refusal says why, in the words the simulated node prints.
TEST(ParsersTest, SayWhyTheyRefuse) {
  const Bytes pollReply = BuildArtPollReply({});
  Bytes rdm = BuildArtRdm(RdmRequest{});
  // Byte 24 holds the START code and stays valid, so the check on the byte after it is the one
  // that answers.
  rdm[25] = 0x02;  // sub-start code
  // The sizes in these texts are what a parser needs, not the full datagram: 187 for ArtPollReply,
  // and 10 for the 8-byte ID plus OpCode. The forty zeros are long enough for ArtTodData, so the
  // ID check is reached. Length bytes 02 01 make 513, one above the limit.
  const struct {
    const char* name;
    Rejection why;
    const char* text;
  } cases[] = {
      {"cut short", ParseArtPollReply(ByteView(pollReply).first(120)).rejection(),
       "120 < 187 bytes"},
      {"under a header", ArtNetOpCode(Bytes{'A', 'r', 't'}).rejection(), "3 < 10 bytes"},
      {"another OpCode", ParseArtAddress(pollReply).rejection(), "OpCode 0x2100, not 0x6000"},
      {"not Art-Net", ParseArtTodData(Bytes(40, 0)).rejection(), "no Art-Net ID"},
      {"RDM sub-start code", ParseArtRdm(rdm).rejection(), "sub-start code 0x02, not 0x01"},
      {"DMX length over 512",
       ParseArtDmx(wire::Concat({wire::ArtNetHeader(0x00, 0x50), {0, 0, 0, 0, 0x02, 0x01}}))
           .rejection(),
       "length field 513 does not fit"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.why.Describe(), c.text) << c.name;
}

// Each parser on a valid datagram cut to every length below what it reads.
struct TruncationCase {
  const char* name;
  Bytes datagram;
  // One past the last byte the parser needs, which can be less than the size the builder writes.
  std::size_t shortestAccepted;
  std::function<bool(ByteView)> parses;
};

Bytes ClockReply() {
  RdmRequest r;
  r.commandClass = rdm::kGetCommandResponse;
  r.parameterId = rdm::kClockPid;
  r.parameterData = {0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17};
  return BuildArtRdm(r);
}

std::vector<TruncationCase> TruncationCases() {
  DmxFrame frame{};
  WriteDmxFrame(frame, 1, {});
  RdmRequest rdmRequest;
  rdmRequest.parameterData = {1, 2, 3};
  // The clock reply passes at 56 of its 58 bytes because its parser does not need the two checksum
  // bytes. ArtRdm does need them: 24 bytes before the START code, 24 of RDM header, 3 of data and
  // 2 of checksum make 53. ArtDmx needs 18 bytes plus all 512 channels.
  return {
      {"ArtPollReply", BuildArtPollReply({}), 187,
       [](ByteView d) { return ParseArtPollReply(d).has_value(); }},
      {"ArtTodData", BuildArtTodData(0, {1, 2, 3, 4, 5, 6}), 34,
       [](ByteView d) { return ParseArtTodData(d).has_value(); }},
      {"ArtIpProgReply", BuildArtIpProgReply(1, 2, 3), 26,
       [](ByteView d) { return ParseArtIpProgReply(d).has_value(); }},
      {"clock reply", ClockReply(), 56,
       [](ByteView d) { return ParseClockReplyLine(d).has_value(); }},
      {"ArtAddress", BuildArtAddress(1), 105,
       [](ByteView d) { return ParseArtAddress(d).has_value(); }},
      {"ArtIpProg", BuildArtIpProg(1), 26,
       [](ByteView d) { return ParseArtIpProg(d).has_value(); }},
      {"ArtDmx", BuildArtDmx(frame), 530, [](ByteView d) { return ParseArtDmx(d).has_value(); }},
      {"ArtRdm", BuildArtRdm(rdmRequest), 53,
       [](ByteView d) { return ParseArtRdm(d).has_value(); }},
      {"OpCode", BuildArtPoll(), 10, [](ByteView d) { return ArtNetOpCode(d).has_value(); }},
      {"ArtTodData table", BuildArtTodData(ArtTodDataContent{}), 28,
       [](ByteView d) { return ParseArtTodDataTable(d).has_value(); }},
      {"ArtTodRequest", BuildArtTodRequest(5), 25,
       [](ByteView d) { return ParseArtTodRequest(d).has_value(); }},
      {"ArtTodControl", BuildArtTodControl(5, artnet::kAtcFlush), 24,
       [](ByteView d) { return ParseArtTodControl(d).has_value(); }},
      {"standard ArtRdm", BuildStandardArtRdm(5, BuildRdmPacket({})), 25,
       [](ByteView d) { return ParseStandardArtRdm(d).has_value(); }},
      {"RDM packet", BuildRdmPacket(RdmPacket{{}, {}, 0, 0, 0, 0, 0x20, 0x60, {1, 2}}), 28,
       [](ByteView d) { return ParseRdmPacket(d).has_value(); }},
  };
}

TEST(ParsersTest, RejectEveryTruncation) {
  for (const TruncationCase& c : TruncationCases()) {
    SCOPED_TRACE(c.name);
    // The copies below index up to this length, so a larger value would run past the end of the
    // datagram; the assertion stops the test first.
    ASSERT_LE(c.shortestAccepted, c.datagram.size());
    // A copy of exactly the bytes offered, so that a read past them is seen by the sanitizer.
    for (std::size_t length = 0; length < c.shortestAccepted; ++length) {
      const Bytes cut(c.datagram.begin(), c.datagram.begin() + static_cast<long>(length));
      EXPECT_FALSE(c.parses(cut)) << "length " << length;
    }
    // Acceptance at the exact length shows the limit is not set too low in the table, and that the
    // refusals above come from the missing bytes and not from a datagram that is bad anyway.
    const Bytes exact(c.datagram.begin(),
                      c.datagram.begin() + static_cast<long>(c.shortestAccepted));
    EXPECT_TRUE(c.parses(exact)) << "length " << c.shortestAccepted;
  }
}

}  // namespace
}  // namespace varnok
