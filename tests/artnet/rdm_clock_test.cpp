// RDM inside ArtRdm and the node's clock parameter.
#include "artnet/rdm_clock.h"

#include <gtest/gtest.h>

#include "wire_bytes.h"

namespace varnok {
namespace {

const Uid kNodeUid = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};

// 15:21:42 on Monday 20 March 2017.
constexpr ClockTime kExampleTime{2017, 3, 20, 15, 21, 42, 1};

// Replies are built with this too, by passing a response command class. The destination then still
// holds the node's UID, which ParseClockReplyLine accepts.
RdmRequest ClockRequest(std::uint8_t commandClass, Bytes data) {
  RdmRequest r;
  r.destination = kNodeUid;
  r.universeLow = 0x05;
  r.subDevice = 0x0000;
  r.commandClass = commandClass;
  r.parameterId = rdm::kClockPid;
  r.parameterData = std::move(data);
  return r;
}

// The RDM part starts at byte 24. Its Message Length of 0x20 is 24 header bytes plus 8 of clock
// data and leaves out the checksum, so the datagram has 24 + 32 + 2 = 58 bytes. The checksum adds
// up the 32 bytes from 0xCC to 0x17: 1725, or 0x06BD.
TEST(RdmClockTest, WorkedExampleToTheByte) {
  const auto data = BuildClockData(kExampleTime);
  ASSERT_TRUE(data);
  const Bytes datagram =
      BuildArtRdm(ClockRequest(rdm::kSetCommand, Bytes(data->begin(), data->end())));
  const Bytes expected = {
      0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00,  // "Art-Net"
      0x00, 0x83,                                      // OpCode 0x8300
      0x00, 0x0E,                                      // ProtVer 14
      0x01,                                            // RdmVer
      0x00,                                            // Filler2
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // Spare1-7
      0x00,                                            // Net
      0x00,                                            // Command: ArProcess
      0x05,                                            // Address
      0xCC, 0x01, 0x20,                                // START, Sub-START, Message Length
      0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC,              // Destination UID
      0x4F, 0x4C, 0xFE, 0x01, 0x00, 0x00,              // Source UID
      0x00,                                            // Transaction Number
      0x00,                                            // Port ID
      0x00,                                            // Message Count
      0x00, 0x00,                                      // Sub-Device
      0x30,                                            // SET_COMMAND
      0xC6, 0x1A,                                      // Parameter ID
      0x08,                                            // PDL
      0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17,  // clock data
      0x06, 0xBD,                                      // Checksum
  };
  EXPECT_EQ(datagram, expected);
  EXPECT_EQ(datagram.size(), 58u);
}

TEST(RdmClockTest, EmptyParameterDataGivesFiftyBytes) {
  RdmRequest r = ClockRequest(rdm::kGetCommand, {});
  // Two different bytes show the order on the wire: the high byte goes to 42 and the low byte to
  // 43.
  r.subDevice = 0x0102;
  const Bytes d = BuildArtRdm(r);
  ASSERT_EQ(d.size(), 50u);
  EXPECT_EQ(d[26], 24);  // Message Length
  EXPECT_EQ(d[42], 0x01);
  EXPECT_EQ(d[43], 0x02);
  EXPECT_EQ(d[44], 0x20);
  EXPECT_EQ(d[47], 0x00);
  unsigned sum = 0;
  // The sum begins with the START code and ends with the PDL at byte 47, the last byte before the
  // checksum when there is no data. The checksum is stored high byte first.
  for (std::size_t i = 24; i < 48; ++i) sum += d[i];
  EXPECT_EQ(d[48], sum >> 8);
  EXPECT_EQ(d[49], sum & 0xFF);
}

TEST(RdmClockTest, ChecksumWrapsAtSixteenBits) {
  // 300 times 255 is 76500, which is over 65535; what remains after the wrap is 10964.
  EXPECT_EQ(RdmChecksum(Bytes(300, 0xFF)), 300 * 0xFF - 0x10000);
  EXPECT_EQ(RdmChecksum({}), 0);
}

TEST(RdmClockTest, NodeReadsBackTheRequest) {
  RdmRequest request = ClockRequest(rdm::kSetCommand, {1, 2, 3});
  request.subDevice = 0x0203;
  const Bytes d = BuildArtRdm(request);
  auto view = ParseArtRdm(d);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->universeLow, 0x05);
  EXPECT_EQ(view->destination, kNodeUid);
  EXPECT_EQ(view->source, rdm::kControllerUid);
  EXPECT_EQ(view->subDevice, 0x0203);
  EXPECT_EQ(view->commandClass, rdm::kSetCommand);
  EXPECT_EQ(view->parameterId, rdm::kClockPid);
  EXPECT_EQ(view->parameterData, (Bytes{1, 2, 3}));
  EXPECT_TRUE(view->checksumValid);

  Bytes corrupt = d;
  // Parameter data starts at byte 48, so this turns the second value from 2 into 3. A wrong
  // checksum does not make ParseArtRdm refuse; the caller has to look at checksumValid.
  corrupt[49] ^= 0x01;  // a data byte, checksum unchanged
  view = ParseArtRdm(corrupt);
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->checksumValid);

  Bytes noStartCode = d;
  // Unlike a bad checksum, a START code other than 0xCC leads to a refusal.
  noStartCode[24] = 0x01;
  EXPECT_FALSE(ParseArtRdm(noStartCode));
}

struct BcdCase {
  int value;
  std::uint8_t bcd;
};

// Each decimal digit takes one nibble, so 42 becomes 0x42.
TEST(BcdTest, ConvertsBothWays) {
  for (const BcdCase c : {BcdCase{0, 0x00}, BcdCase{9, 0x09}, BcdCase{10, 0x10}, BcdCase{42, 0x42},
                          BcdCase{59, 0x59}, BcdCase{99, 0x99}}) {
    EXPECT_EQ(ToBcd(c.value), c.bcd) << c.value;
    EXPECT_EQ(FromBcd(c.bcd), c.value) << c.value;
  }
  // Nibbles above 9 are read as they are.
  EXPECT_EQ(FromBcd(0x1F), 25);
  // The high nibble counts tens and the low one units, without any range check: 0x1F is 10 + 15
  // and 0xFF is 150 + 15.
  EXPECT_EQ(FromBcd(0xFF), 165);
}

// After a fixed 0x01 the order is seconds, minutes, hours, day, month, day of the week and the
// last two digits of the year. The year comes last, after the weekday, so 2017 ends the data as
// 0x17. The other two cases are the first and last years that can be sent.
TEST(ClockDataTest, PacksTheTimeInBcd) {
  EXPECT_EQ(BuildClockData(kExampleTime),
            (std::array<std::uint8_t, 8>{0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17}));
  EXPECT_EQ(BuildClockData({2000, 1, 1, 0, 0, 0, 6}),
            (std::array<std::uint8_t, 8>{0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x06, 0x00}));
  EXPECT_EQ(BuildClockData({2099, 12, 31, 23, 59, 59, 4}),
            (std::array<std::uint8_t, 8>{0x01, 0x59, 0x59, 0x23, 0x31, 0x12, 0x04, 0x99}));
}

// The century is not transmitted and the reader adds 2000, so 1999 would come back as 2099 and
// 2100 as 2000. The builder returns nothing for the years just outside that range.
TEST(ClockDataTest, NothingForAYearWithoutTwoDigits) {
  EXPECT_FALSE(BuildClockData({1999, 12, 31, 23, 59, 59, 5}));
  EXPECT_FALSE(BuildClockData({2100, 1, 1, 0, 0, 0, 5}));
}

// A GET_COMMAND_RESPONSE carrying the example's clock, changed one way.
struct ClockReplyCase {
  const char* name;
  std::uint8_t commandClass;
  Bytes data;
  // No value means the datagram must not be shown as a clock.
  std::optional<std::string> line;
};

// An answer needs command class 0x21, at least 8 data bytes and a first data byte that is not
// zero. Bytes after the eighth are ignored, which is why PDL 9 passes and PDL 7 does not. Digits
// are not validated either: seconds 0x1F print as 25. The weekday is not printed, and a zero there
// does no harm.
TEST(ClockReplyTest, ShowsOnlyClockAnswers) {
  const Bytes example = {0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17};
  const std::vector<ClockReplyCase> cases = {
      {"answer", 0x21, example, "15:21:42 20/03/2017"},
      {"SET_COMMAND_RESPONSE", 0x31, example, std::nullopt},
      {"GET_COMMAND", 0x20, example, std::nullopt},
      {"PDL 7", 0x21, {0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01}, std::nullopt},
      {"data byte 0 zero", 0x21, {0x00, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17}, std::nullopt},
      {"PDL 9",
       0x21,
       {0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17, 0xEE},
       "15:21:42 20/03/2017"},
      {"year 0x99", 0x21, {0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x99}, "15:21:42 20/03/2099"},
      {"seconds 0x1F",
       0x21,
       {0x01, 0x1F, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17},
       "15:21:25 20/03/2017"},
      {"single digits padded",
       0x21,
       {0x01, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x01},
       "03:04:05 02/01/2001"},
  };
  for (const ClockReplyCase& c : cases) {
    EXPECT_EQ(ParseClockReplyLine(BuildArtRdm(ClockRequest(c.commandClass, c.data))), c.line)
        << c.name;
  }
}

TEST(ClockReplyTest, OtherParameterIgnored) {
  // The data would pass as a clock, with eight bytes and a first byte of 0x01, so the parameter ID
  // alone decides the refusal.
  RdmRequest r = ClockRequest(rdm::kGetCommandResponse, {0x01, 0, 0, 0, 1, 1, 0, 0});
  r.parameterId = 0x0603;  // the standard REAL_TIME_CLOCK, not the node's
  EXPECT_FALSE(ParseClockReplyLine(BuildArtRdm(r)));
}

TEST(ClockReplyTest, ChecksumAndStartCodeAreNotExamined) {
  Bytes d = BuildArtRdm(
      ClockRequest(rdm::kGetCommandResponse, {0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17}));
  // ParseArtRdm refuses a datagram without the START code, so routing ParseClockReplyLine through
  // it would change what is accepted here. Bytes 56 and 57, cleared next, are the checksum at the
  // end of the 58.
  d[24] = 0x00;
  d[56] = d[57] = 0x00;
  EXPECT_EQ(ParseClockReplyLine(d), "15:21:42 20/03/2017");
}

}  // namespace
}  // namespace varnok
