// Every Art-Net datagram the tool and the node build, byte for byte.
#include <gtest/gtest.h>

#include "artnet/artnet_frames.h"
#include "wire_bytes.h"

namespace varnok {
namespace {

using wire::ArtNetHeader;
using wire::Concat;
using wire::Repeat;
using wire::TextField;

TEST(ArtNetHeaderTest, RecognisesTheIdAndReadsTheOpCodeLowByteFirst) {
  // ArtPoll serves as a sample of a complete header: opcode 0x2000 travels as 0x00, 0x20.
  const Bytes poll = BuildArtPoll();
  EXPECT_TRUE(IsArtNet(poll));
  EXPECT_EQ(ArtNetOpCode(poll), 0x2000);

  // The ID takes eight bytes and the opcode two, so nine bytes are recognised as Art-Net but hold
  // only half an opcode, and reading it must give nullopt.
  const Bytes idOnly = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00};  // 9 bytes
  EXPECT_TRUE(IsArtNet(idOnly));
  EXPECT_EQ(ArtNetOpCode(idOnly), std::nullopt);

  // Differs from the ID only in the eighth byte: the closing zero belongs to the ID and has to be
  // compared too.
  const Bytes otherId = {'A', 'r', 't', '-', 'N', 'e', 't', '1', 0x00, 0x20};
  EXPECT_FALSE(IsArtNet(otherId));
  EXPECT_EQ(ArtNetOpCode(otherId), std::nullopt);
  // Shorter than the ID; the check must say no without reading past the end.
  EXPECT_FALSE(IsArtNet(Bytes{'A', 'r', 't'}));
}

TEST(ArtNetHeaderTest, BuildsTheHeaderBeforeThePayload) {
  const Bytes payload = {0xAB, 0xCD};
  // ArtNetHeader takes the opcode's bytes in wire order, so 0xF900 is written 0x00, 0xF9. An empty
  // payload leaves the bare twelve-byte header: ID, opcode and protocol version.
  EXPECT_EQ(BuildArtNet(0xF900, payload), Concat({ArtNetHeader(0x00, 0xF9), {0xAB, 0xCD}}));
  EXPECT_EQ(BuildArtNet(0x1234, {}), ArtNetHeader(0x34, 0x12));
}

TEST(ArtPollTest, IsFourteenBytesAskingForReplies) {
  EXPECT_EQ(BuildArtPoll(), Concat({ArtNetHeader(0x00, 0x20),
                                    {0x01,      // Flags: TalkToMe
                                     0x00}}));  // DiagPriority
}

TEST(ArtDmxTest, CarriesUniverseAndEightLevelsThenZeros) {
  // The frame is the datagram without its header: six bytes of fields, then 512 channels. The
  // braces zero it, which is where the zeros of channels 9-512 come from, as WriteDmxFrame fills
  // only the first eight.
  DmxFrame frame{};
  WriteDmxFrame(frame, 0x0005, {255, 1, 2, 3, 4, 5, 6, 0x80});
  const Bytes expected = Concat({ArtNetHeader(0x00, 0x50),
                                 {0x00,                          // Sequence
                                  0x00,                          // Physical
                                  0x05,                          // SubUni
                                  0x00,                          // Net
                                  0x02, 0x00},                   // Length 512
                                 {255, 1, 2, 3, 4, 5, 6, 0x80},  // channels 1-8
                                 Repeat(0x00, 504)});            // channels 9-512
  EXPECT_EQ(BuildArtDmx(frame), expected);
  // 12 header bytes, 6 field bytes and 512 channels.
  EXPECT_EQ(expected.size(), 530u);
}

TEST(ArtDmxTest, UniverseFFFFSendsBothBytesUnmasked) {
  DmxFrame frame{};
  WriteDmxFrame(frame, 0xFFFF, {});
  const Bytes datagram = BuildArtDmx(frame);
  // Offset 14 is the twelve-byte header plus the frame's index 2.
  EXPECT_EQ(datagram[14], 0xFF);  // SubUni
  EXPECT_EQ(datagram[15], 0xFF);  // Net, all eight bits
}

TEST(ArtDmxTest, WritingTheFrameLeavesChannelsNineOnUntouched) {
  // One frame can be written again and again. Indexes 0-5 hold the fields and 6-13 channels 1-8,
  // all of which are rewritten; channel n lies at index n + 5, so 9 is at 14 and 512 at 517.
  DmxFrame frame{};
  frame[0] = 0x77;    // Sequence, rewritten
  frame[14] = 0x33;   // channel 9, kept
  frame[517] = 0x44;  // channel 512, kept
  WriteDmxFrame(frame, 0x0102, {9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(frame[0], 0x00);
  // Universe 0x0102 is split low byte first: SubUni 0x02, then Net 0x01.
  EXPECT_EQ(frame[2], 0x02);
  EXPECT_EQ(frame[3], 0x01);
  EXPECT_EQ(frame[13], 9);
  EXPECT_EQ(frame[14], 0x33);
  EXPECT_EQ(frame[517], 0x44);
}

// The expected bytes are written out rather than computed from `port`, so that the test does not
// repeat the builder's own arithmetic.
struct IpProgCase {
  std::uint16_t port;
  std::uint8_t high, low;
};

class ArtIpProgTest : public ::testing::TestWithParam<IpProgCase> {};

TEST_P(ArtIpProgTest, ProgramsThePortHighByteFirst) {
  const IpProgCase c = GetParam();
  // The port goes high byte first here, unlike the port in ArtPollReply, which goes low byte
  // first. The address and netmask stay zero because the command programs the port alone.
  EXPECT_EQ(BuildArtIpProg(c.port), Concat({ArtNetHeader(0x00, 0xF8),
                                            {0x00, 0x00,         // Filler1, Filler2
                                             0x81,               // Command: program the port
                                             0x00},              // Filler4
                                            Repeat(0x00, 4),     // ProgIp
                                            Repeat(0x00, 4),     // ProgSm
                                            {c.high, c.low},     // ProgPort
                                            Repeat(0x00, 8)}));  // Spare1-8
}

// 6454 is 0x1936. 70000 is 0x11170 and loses its top bit to become 0x1170; the cast is needed
// because a braced initialiser refuses a constant that does not fit.
INSTANTIATE_TEST_SUITE_P(Ports, ArtIpProgTest,
                         ::testing::Values(IpProgCase{0, 0x00, 0x00}, IpProgCase{6454, 0x19, 0x36},
                                           // 70000 typed in the field keeps its low 16 bits.
                                           IpProgCase{static_cast<std::uint16_t>(70000), 0x11,
                                                      0x70}));

// A port-address has 15 bits: seven for the net, four for the sub-net, four for the output's
// universe. Each part is sent with bit 7 set, which means "program this value".
struct AddressCase {
  std::uint16_t value;
  std::uint8_t netSwitch, subSwitch, swOut0;
};

class ArtAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ArtAddressTest, ProgramsNetSubNetAndTheFirstOutput) {
  const AddressCase c = GetParam();
  // Fields to be left alone carry their own "no change" value, zeros for the names and 0x7F for
  // the switches, so only net, sub-net and the first output are altered.
  EXPECT_EQ(BuildArtAddress(c.value), Concat({ArtNetHeader(0x00, 0x60),
                                              {c.netSwitch,      // NetSwitch
                                               0x00},            // BindIndex
                                              Repeat(0x00, 18),  // ShortName: no change
                                              Repeat(0x00, 64),  // LongName: no change
                                              Repeat(0x7F, 4),   // SwIn: no change
                                              {c.swOut0},        // SwOut[0]
                                              Repeat(0x7F, 3),   // SwOut[1-3]: no change
                                              {c.subSwitch,      // SubSwitch
                                               0x00,             // SwVideo
                                               0x00}}));         // Command: AcNone
}

// 300 is 0x012C: net 1, sub-net 2, universe 12, sent as 0x81, 0x82, 0x8C. 0 must come out as 0x80
// three times, since without bit 7 it would not be an order to program zero.
INSTANTIATE_TEST_SUITE_P(Universes, ArtAddressTest,
                         ::testing::Values(AddressCase{300, 0x81, 0x82, 0x8C},
                                           // 40000 keeps its low 15 bits: 7232 = 0x1C40.
                                           AddressCase{40000, 0x9C, 0x84, 0x80},
                                           AddressCase{7232, 0x9C, 0x84, 0x80},
                                           AddressCase{0, 0x80, 0x80, 0x80},
                                           AddressCase{0x7FFF, 0xFF, 0x8F, 0x8F}));

TEST(ArtPollReplyTest, IsLaidOutAsArtNetFour) {
  // Fields not set here show the content's defaults: one port, the node report text, bind index 1
  // and Status2 0x08. BindIp is not set either and is expected to repeat the node's own address.
  ArtPollReplyContent content;
  content.address = 0x0A000102;  // 10.0.1.2
  content.port = 6454;
  content.versionHigh = 0x01;
  content.versionLow = 0x05;
  content.netSwitch = 0x05;
  content.subSwitch = 0x03;
  content.shortName = "Zoridu";
  content.longName = "Pellion Zoridu";
  content.swIn[0] = 0x07;
  content.swOut[0] = 0x07;
  content.mac = {0x00, 0x50, 0xC2, 0x11, 0x22, 0x33};
  // ID and opcode are spelled out because ArtPollReply has no protocol version: the IP address
  // follows at offset 10, where ArtNetHeader would put the version.
  const Bytes expected =
      Concat({{0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00, 0x00, 0x21},  // ID, OpCode
              {10, 0, 1, 2},                                                 // IP Address
              {0x36, 0x19},                                                  // Port, low first
              {0x01, 0x05},                                                  // VersInfoH, VersInfoL
              {0x05, 0x03},                                                  // NetSwitch, SubSwitch
              {0x00, 0x00, 0x00, 0x00},                                      // Oem, Ubea, Status1
              {0x00, 0x00},                                                  // EstaMan
              TextField("Zoridu", 18),                                       // ShortName
              TextField("Pellion Zoridu", 64),                               // LongName
              TextField("#0001 [0000] Power On Tests successful", 64),       // NodeReport
              {0x00, 0x01},                                                  // NumPorts
              {0xC0, 0x00, 0x00, 0x00},                                      // PortTypes
              {0x00, 0x00, 0x00, 0x00},                                      // GoodInput
              {0x80, 0x00, 0x00, 0x00},                                      // GoodOutputA
              {0x07, 0x00, 0x00, 0x00},                                      // SwIn
              {0x07, 0x00, 0x00, 0x00},                                      // SwOut
              {0x00, 0x00, 0x00},                    // AcnPriority, SwMacro, SwRemote
              {0x00, 0x00, 0x00},                    // Spare1-3
              {0x00},                                // Style: StNode
              {0x00, 0x50, 0xC2, 0x11, 0x22, 0x33},  // MAC
              {10, 0, 1, 2},                         // BindIp
              {0x01},                                // BindIndex
              {0x08},                                // Status2: 15-bit port-address
              {0x00, 0x00, 0x00, 0x00},              // GoodOutputB
              {0x00},                                // Status3
              Repeat(0x00, 6),                       // DefaultRespUID
              {0x00, 0x00, 0x00, 0x00},              // User, RefreshRate
              Repeat(0x00, 11)});                    // Filler
  // Checks the expected bytes themselves first, so that a slip in this long table is not taken for
  // a builder error.
  ASSERT_EQ(expected.size(), 239u);
  EXPECT_EQ(BuildArtPollReply(content), expected);
}

TEST(ArtPollReplyTest, CutsNamesToLeaveTheirClosingZero) {
  ArtPollReplyContent content;
  // Both names are longer than their fields of 18 and 64 bytes, so 17 and 63 characters remain.
  // ShortName starts at offset 26 and LongName at 44, which puts the last kept characters at 26 +
  // 16 and 44 + 62.
  content.shortName = std::string(40, 'S');
  content.longName = std::string(100, 'L');
  const Bytes datagram = BuildArtPollReply(content);
  EXPECT_EQ(datagram[26 + 16], 'S');
  EXPECT_EQ(datagram[26 + 17], 0x00);
  EXPECT_EQ(datagram[44 + 62], 'L');
  EXPECT_EQ(datagram[44 + 63], 0x00);
  // NodeReport starts right after LongName, so its first character would be the first overwritten
  // by a name that ran over.
  EXPECT_EQ(datagram[108], '#');  // NodeReport untouched
}

TEST(ArtTodDataTest, CarriesOneUidAfterTheCounts) {
  const Uid uid = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  // The port-address 0x0537 is split into Net 0x05 and Address 0x37, which are not adjacent: the
  // command byte lies between them. UidTotal takes two bytes, high first; UidCount takes one.
  EXPECT_EQ(BuildArtTodData(0x0537, uid), Concat({ArtNetHeader(0x00, 0x81),
                                                  {0x01,            // RdmVer
                                                   0x01},           // Port
                                                  Repeat(0x00, 6),  // Spare1-6
                                                  {0x01,            // BindIndex
                                                   0x05,            // Net
                                                   0x00,            // Command: TodFull
                                                   0x37,            // Address
                                                   0x00, 0x01,      // UidTotal
                                                   0x00,            // BlockCount
                                                   0x01},           // UidCount
                                                  {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}));  // ToD
}

TEST(ArtIpProgReplyTest, CarriesAddressNetmaskAndPort) {
  EXPECT_EQ(BuildArtIpProgReply(0xC0A80A14, 0xFFFFFF00, 6454),
            Concat({ArtNetHeader(0x00, 0xF9),
                    Repeat(0x00, 4),     // Filler1-4
                    {192, 168, 10, 20},  // ProgIp
                    {255, 255, 255, 0},  // ProgSm
                    {0x19, 0x36},        // ProgPort
                    Repeat(0x00, 8)}));  // Status, Spare, gateway, spares
}

}  // namespace
}  // namespace varnok
