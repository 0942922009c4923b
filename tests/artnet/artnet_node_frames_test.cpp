// The frames of Art-Net 4 nodes: ArtPollReply read in full,
// ArtAddress, ArtIpProg, ArtTod* and ArtRdm in the standard layout, and the
// RDM packet inside it.
#include <gtest/gtest.h>

#include "artnet/artnet_frames.h"
#include "artnet/rdm_packet.h"
#include "wire_bytes.h"

namespace varnok {
namespace {

using wire::ArtNetHeader;
using wire::Concat;
using wire::Repeat;
using wire::TextField;

// A reply shaped as nodes send it: the second bind of a 6-port node.
Bytes CapturedShapeReply() {
  // The values are chosen so that mixed-up fields show: output on port 1 but input on port 2, a
  // bind address unlike the node's own, and a different number in each switch. The port is left
  // unset and comes out as the default 6454.
  ArtPollReplyContent c;
  c.address = 0x0A000105;  // 10.0.1.5
  c.versionHigh = 3;
  c.versionLow = 0x21;
  c.netSwitch = 0x7F;
  c.subSwitch = 0x0F;
  c.oem = 0x2B5A;
  c.estaCode = 0x4C41;  // "AL" read low byte first
  // The top two bits of 0xC2 are the indicator state, 3 for normal; bit 1 stands for RDM.
  c.status1 = 0xC2;     // indicator normal, RDM capable
  c.shortName = "Dimmer rack";
  c.longName = "Dimmer rack stage left";
  c.nodeReport = "#0001 [0042] ok";
  c.numPorts = 2;
  // Bit 7 marks a port that can output, bit 6 one that can input.
  c.portTypes = {0x80, 0x40, 0, 0};
  c.goodInput = {0, 0x80, 0, 0};
  // 0x8A is 0x80 for data, 0x08 for merging and 0x02 for LTP.
  c.goodOutputA = {0x8A, 0, 0, 0};  // data, merging, LTP
  c.swIn = {0, 0x0E, 0, 0};
  c.swOut = {0x0F, 0, 0, 0};
  c.mac = {0x00, 0x1D, 0xC1, 0x12, 0x34, 0x56};
  c.bindIp = 0x0A000104;
  c.bindIndex = 2;
  c.status2 = 0x0E;  // DHCP on, DHCP capable, 15-bit
  c.goodOutputB = {0x80, 0, 0, 0};
  c.status3 = 0x08;
  return BuildArtPollReply(c);
}

TEST(StandardPollReplyTest, ReadsEveryFieldOfAFullReply) {
  // Builder and parser are checked against each other here, so an offset wrong in both would pass;
  // the byte-for-byte ArtPollReply test is what pins the layout.
  const auto r = ParseArtPollReply(CapturedShapeReply());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->address, 0x0A000105u);
  EXPECT_EQ(r->port, 6454);
  EXPECT_EQ(r->oem, 0x2B5A);
  EXPECT_EQ(r->estaCode, 0x4C41);
  EXPECT_EQ(r->shortName, "Dimmer rack");
  EXPECT_EQ(r->longName, "Dimmer rack stage left");
  EXPECT_EQ(r->nodeReport, "#0001 [0042] ok");
  EXPECT_EQ(r->numPorts, 2);
  EXPECT_EQ(IndicatorOf(r->status1), Indicator::kNormal);
  EXPECT_TRUE(RdmCapable(r->status1));
  EXPECT_TRUE(PortCanOutput(r->portTypes[0]));
  EXPECT_FALSE(PortCanInput(r->portTypes[0]));
  EXPECT_TRUE(PortCanInput(r->portTypes[1]));
  EXPECT_TRUE(OutputMergesLtp(r->goodOutputA[0]));
  EXPECT_TRUE(OutputMerging(r->goodOutputA[0]));
  // Net 127, Sub-Net 15, universe 15: the highest port-address.
  EXPECT_EQ(PortAddress(r->netSwitch, r->subSwitch, r->swOut[0]), 32767);
  // The input is on the second port: 127 * 256 + 15 * 16 + 14 = 32766.
  EXPECT_EQ(PortAddress(r->netSwitch, r->subSwitch, r->swIn[1]), 32766);
  EXPECT_EQ(r->mac, (std::array<std::uint8_t, 6>{0x00, 0x1D, 0xC1, 0x12, 0x34, 0x56}));
  EXPECT_EQ(r->bindIp, 0x0A000104u);
  EXPECT_EQ(r->bindIndex, 2);
  // Status2 is optional, since short replies lack it, so its presence is asserted before it is
  // dereferenced.
  ASSERT_TRUE(r->status2);
  EXPECT_TRUE(DhcpOn(*r->status2));
  EXPECT_TRUE(DhcpCapable(*r->status2));
  EXPECT_TRUE(PortAddresses15Bit(*r->status2));
  EXPECT_EQ(r->goodOutputB, (PortBytes{0x80, 0, 0, 0}));
  EXPECT_EQ(r->status3, 0x08);
}

// Replies cut to the lengths nodes send: the tail fields are there only when reached.
TEST(StandardPollReplyTest, ShorterFormsLackOnlyTheirTail) {
  const Bytes full = CapturedShapeReply();
  struct Case {
    std::size_t length;
    bool mac, bind, status2;
  };
  // The lengths sit on the field boundaries. The MAC fills bytes 201-206 and needs 207 bytes,
  // BindIndex is byte 211 and needs 212, Status2 is byte 212 and needs 213. One byte less and the
  // field must be absent, not half read.
  for (const Case c :
       {Case{239, true, true, true}, Case{213, true, true, true}, Case{212, true, true, false},
        Case{207, true, false, false}, Case{206, false, false, false}}) {
    SCOPED_TRACE(c.length);
    const auto r = ParseArtPollReply(ByteView(full).first(c.length));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mac.has_value(), c.mac);
    EXPECT_EQ(r->bindIndex.has_value(), c.bind);
    EXPECT_EQ(r->status2.has_value(), c.status2);
    // SwOut starts at byte 190, ahead of each cut, so it must survive in the shortest form too.
    EXPECT_EQ(r->swOut[0], 0x0F);
  }
}

TEST(StandardPollReplyTest, IndicatorStatesAndPortAddressZero) {
  // Only the top two bits count: 0x00, 0x40, 0x80 and 0xC0 are the four states.
  EXPECT_EQ(IndicatorOf(0x00), Indicator::kUnknown);
  EXPECT_EQ(IndicatorOf(0x40), Indicator::kLocate);
  EXPECT_EQ(IndicatorOf(0x80), Indicator::kMute);
  EXPECT_EQ(IndicatorOf(0xC0), Indicator::kNormal);
  EXPECT_FALSE(RdmCapable(0xC0));
  // High bits of the switches are not part of the address.
  EXPECT_EQ(PortAddress(0x80, 0xF0, 0xF0), 0);
}

TEST(ArtAddressBuilderTest, SetsOnlyWhatIsAskedAndNeverSendsFF) {
  // Whatever is not assigned here must go out as that field's "no change" value. Only the second
  // output is set, so 0x89 has to land in the second SwOut slot with 0x7F around it.
  ArtAddressContent c;
  c.bindIndex = 2;
  c.net = 3;
  c.subNet = 4;
  c.shortName = "Rack";
  c.swOut[1] = 9;
  // AcMergeHtp0 is 0x50 and the commands for the following ports count up from it, so adding 1
  // addresses the second port.
  c.command = artnet::kAcMergeHtp0 + 1;
  const Bytes expected = Concat({ArtNetHeader(0x00, 0x60),
                                 {0x83,                     // NetSwitch: program 3
                                  0x02},                    // BindIndex
                                 TextField("Rack", 18),     // ShortName
                                 Repeat(0x00, 64),          // LongName: no change
                                 Repeat(0x7F, 4),           // SwIn: no change
                                 {0x7F, 0x89, 0x7F, 0x7F},  // SwOut: port 2 programmed to 9
                                 {0x84,                     // SubSwitch: program 4
                                  0xFF,                     // AcnPriority: no change
                                  0x51}});                  // Command: AcMergeHtp1
  EXPECT_EQ(BuildArtAddress(c), expected);
  const auto view = ParseArtAddress(expected);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->shortName, "Rack");
  // The parser hands back the byte as sent, program bit included: 0x89, not 9.
  EXPECT_EQ(view->swOut[1], 0x89);
  EXPECT_EQ(view->command, 0x51);
  EXPECT_EQ(view->bindIndex, 2);
}

TEST(ArtIpProgBuilderTest, CarriesAddressNetmaskAndGateway) {
  ArtIpProgContent c;
  // The flags tell the node which of the fields to take over. Together they make 0x96; the port's
  // flag is not among them, so ProgPort stays zero.
  c.command = artnet::kIpProgEnable | artnet::kIpProgAddress | artnet::kIpProgNetmask |
              artnet::kIpProgGateway;
  c.address = 0x0A000109;
  c.netmask = 0xFFFFFF00;
  c.gateway = 0x0A000101;
  const Bytes expected = Concat({ArtNetHeader(0x00, 0xF8),
                                 {0x00, 0x00},        // Filler1, Filler2
                                 {0x96, 0x00},        // Command, Filler4
                                 {10, 0, 1, 9},       // ProgIp
                                 {255, 255, 255, 0},  // ProgSm
                                 {0x00, 0x00},        // ProgPort: not set
                                 {10, 0, 1, 1},       // ProgDg
                                 Repeat(0x00, 4)});   // Spare
  EXPECT_EQ(BuildArtIpProg(c), expected);
  const auto view = ParseArtIpProg(expected);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->gateway, 0x0A000101u);
  EXPECT_EQ(view->address, 0x0A000109u);

  const auto reply = ParseArtIpProgReply(
      BuildArtIpProgReply(ArtIpProgReplyInfo{0x0A000109, 0xFFFFFF00, 6454, true, 0x0A000101}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->dhcp, true);
  EXPECT_EQ(reply->gateway, 0x0A000101u);
}

TEST(ArtTodBuildersTest, RequestControlAndDataAreLaidOutByte_by_byte) {
  // 0x1234 is split into Net 0x12 and Address 0x34, with the command and the address count between
  // them.
  EXPECT_EQ(BuildArtTodRequest(0x1234), Concat({ArtNetHeader(0x00, 0x80),
                                                Repeat(0x00, 9),  // Filler1-2, Spare1-7
                                                {0x12,            // Net
                                                 0x00,            // Command: TodFull
                                                 0x01,            // AdCount
                                                 0x34}}));        // Address[0]
  // The highest port-address gives Net 0x7F and Address 0xFF; the 0x01 between them is the flush
  // command.
  EXPECT_EQ(BuildArtTodControl(0x7FFF, artnet::kAtcFlush),
            Concat({ArtNetHeader(0x00, 0x82), Repeat(0x00, 9), {0x7F, 0x01, 0xFF}}));

  ArtTodDataContent data;
  data.port = 2;
  data.bindIndex = 3;
  data.portAddress = 0x0105;
  // UidTotal counts the node's whole table, which may take several datagrams, so 250 stands beside
  // a UidCount of 2 for this block alone.
  data.uidTotal = 250;
  data.blockCount = 1;
  data.uids = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  const Bytes tod = BuildArtTodData(data);
  EXPECT_EQ(tod, Concat({ArtNetHeader(0x00, 0x81),
                         {0x01, 0x02},       // RdmVer, Port
                         Repeat(0x00, 6),    // Spare1-6
                         {0x03, 0x01, 0x00,  // BindIndex, Net, Command Response
                          0x05,              // Address
                          0x00, 0xFA,        // UidTotal
                          0x01, 0x02},       // BlockCount, UidCount
                         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}));
  const auto table = ParseArtTodDataTable(tod);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->portAddress, 0x0105);
  EXPECT_EQ(table->uidTotal, 250);
  EXPECT_EQ(table->blockCount, 1);
  EXPECT_EQ(table->bindIndex, 3);
  ASSERT_EQ(table->uids.size(), 2u);
  EXPECT_EQ(table->uids[1], (Uid{7, 8, 9, 10, 11, 12}));
  EXPECT_TRUE(table->countFits);

  Bytes overstated = tod;
  // Three UIDs would need 18 bytes after the counts, but only 12 are there. The parser does not
  // refuse the datagram: it returns the two UIDs that fit and clears countFits, which callers have
  // to look at.
  overstated[27] = 3;  // UidCount larger than the datagram holds
  const auto cut = ParseArtTodDataTable(overstated);
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->countFits);
  EXPECT_EQ(cut->uids.size(), 2u);
}

// GET DEVICE_INFO to 0x7A70:00000001 on port-address 0x0203, transaction 5.
TEST(StandardArtRdmTest, CarriesThePacketWithoutItsStartCode) {
  RdmPacket get;
  get.destination = {0x7A, 0x70, 0, 0, 0, 1};
  get.source = {0x4F, 0x4C, 0xFE, 0x01, 0x00, 0x00};
  get.transaction = 5;
  get.portOrResponse = 1;
  get.commandClass = rdm::kGetCommand;
  get.parameterId = rdm::kPidDeviceInfo;
  const Bytes packet = BuildRdmPacket(get);
  // The packet without its START Code. Message Length 24 counts from the START Code up to the
  // checksum, so it is one more than the 23 bytes listed here.
  const Bytes body = {0x01, 24,                            // sub-start, Message Length
                      0x7A, 0x70, 0,    0,    0,    1,     // destination
                      0x4F, 0x4C, 0xFE, 0x01, 0x00, 0x00,  // source
                      5,    1,    0,    0x00, 0x00,        // TN, port, count, sub-device
                      0x20, 0x00, 0x60, 0x00};             // GET, DEVICE_INFO, PDL 0
  // The sum comes to 1008, or 0x03F0, so the checksum bytes are 0x03, 0xF0, high byte first.
  unsigned sum = rdm::kStartCode;  // the START Code counts though it is not carried
  for (std::uint8_t b : body) sum += b;
  const Bytes checksum = {static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)};
  EXPECT_EQ(packet, Concat({{0xCC}, body, checksum}));

  // The builder takes the complete packet and drops its first byte, as ArtRdm does not carry the
  // START Code.
  const Bytes datagram = BuildStandardArtRdm(0x0203, packet);
  EXPECT_EQ(datagram, Concat({ArtNetHeader(0x00, 0x83),
                              {0x01, 0x00},        // RdmVer, Filler2
                              Repeat(0x00, 7),     // Spare1-7
                              {0x02, 0x00, 0x03},  // Net, Command: ArProcess, Address
                              body,
                              checksum}));
  const auto view = ParseStandardArtRdm(datagram);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->portAddress, 0x0203);
  // ParseRdmPacket insists on the START Code, so the view's packet must have had it put back in
  // front.
  const auto back = ParseRdmPacket(view->rdmPacket);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->transaction, 5);
  EXPECT_EQ(back->parameterId, rdm::kPidDeviceInfo);
}

TEST(RdmPacketTest, RefusesEachFaultWithItsReason) {
  RdmPacket p;
  p.parameterData = {0x00, 0x10};
  // Two data bytes make Message Length 26 and the whole packet 28 bytes with the checksum.
  const Bytes good = BuildRdmPacket(p);
  // Works on a copy, so each case has exactly one altered byte.
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    Rejection::Kind kind;
  };
  // Altering a header byte also spoils the checksum, yet the expected reason names the altered
  // field, so those checks must come before the checksum's. At byte 23, the data length, 40 claims
  // more than the two bytes present and counts as too short. The last case flips one bit of the
  // checksum itself.
  const Case cases[] = {
      {"no checksum", Bytes(good.begin(), good.end() - 2), Rejection::Kind::kTooShort},
      {"START Code", changed(0, 0xCD), Rejection::Kind::kWrongStartCode},
      {"sub-start code", changed(1, 0x02), Rejection::Kind::kWrongSubStartCode},
      {"Message Length", changed(2, 25), Rejection::Kind::kLengthMismatch},
      {"PDL past the end", changed(23, 40), Rejection::Kind::kTooShort},
      {"checksum", changed(good.size() - 1, good.back() ^ 1), Rejection::Kind::kBadChecksum},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseRdmPacket(c.bytes);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.rejection().kind, c.kind) << c.name;
  }
  // The unaltered packet is accepted, which shows that the refusals above come from the altered
  // bytes alone.
  EXPECT_TRUE(ParseRdmPacket(good));
}

TEST(RdmPacketTest, DeviceInfoRoundTripAndNackWords) {
  RdmDeviceInfo info;
  info.modelId = 0x0102;
  info.softwareVersionId = 0x01020304;
  info.footprint = 12;
  info.startAddress = 511;
  const Bytes data = BuildDeviceInfo(info);
  ASSERT_EQ(data.size(), 19u);
  const auto back = ParseDeviceInfo(data);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->modelId, 0x0102);
  EXPECT_EQ(back->footprint, 12);
  EXPECT_EQ(back->startAddress, 511);
  // One byte short of the 19 of DEVICE_INFO is refused as a whole; there is no partial result as
  // with short ArtPollReplies.
  EXPECT_FALSE(ParseDeviceInfo(ByteView(data).first(18)));
  EXPECT_EQ(NackReasonText(rdm::kNackUnknownPid), "unknown PID");
  EXPECT_EQ(NackReasonText(rdm::kNackDataOutOfRange), "data out of range");
  // A reason without a text of its own is shown as a four-digit hex number, so an unfamiliar
  // device still gives a readable message.
  EXPECT_EQ(NackReasonText(0x0123), "NACK reason 0x0123");
  // The first two bytes, the manufacturer, stand before the colon and the four-byte device number
  // after it, with leading zeros kept.
  EXPECT_EQ(UidText({0x7A, 0x70, 0, 0, 0, 1}), "7A70:00000001");
}

}  // namespace
}  // namespace varnok
