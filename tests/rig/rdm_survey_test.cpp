// RdmSurvey on a recording port and a clock the test moves: the test answers
// each request the survey sends as a device would, or lets it time out.
#include "rig/rdm_survey.h"

#include <gtest/gtest.h>

#include "artnet/artnet_frames.h"
#include "rig/fake_port.h"

namespace varnok::rig {
namespace {

using namespace std::chrono_literals;

constexpr Ipv4 kNode = 0x0A000005;
constexpr std::uint16_t kNodePort = 6454;
constexpr std::uint16_t kUniverse = 0x0012;
constexpr Uid kDevice = {0x7F, 0xF0, 0, 0, 0, 1};

class RdmSurveyTest : public ::testing::Test {
 protected:
  void AnswerTable(std::vector<Uid> uids) {
    ArtTodDataContent table;
    table.portAddress = kUniverse;
    table.uidTotal = static_cast<std::uint16_t>(uids.size());
    table.uids = std::move(uids);
    ASSERT_TRUE(runner_.OnDatagram({BuildArtTodData(table), kNode, kNodePort}));
  }
  // The request in flight, the last one sent.
  RdmPacket Request() {
    const auto artRdm = ParseStandardArtRdm(port_.sent.back().bytes);
    EXPECT_TRUE(artRdm);
    const auto request = ParseRdmPacket(artRdm->rdmPacket);
    EXPECT_TRUE(request);
    return *request;
  }
  void Answer(std::uint8_t responseType, Bytes data) {
    const RdmPacket request = Request();
    RdmPacket response;
    response.destination = request.source;
    response.source = request.destination;
    response.transaction = request.transaction;
    response.portOrResponse = responseType;
    response.commandClass = static_cast<std::uint8_t>(request.commandClass + 1);
    response.parameterId = request.parameterId;
    response.parameterData = std::move(data);
    ASSERT_TRUE(runner_.OnDatagram(
        {BuildStandardArtRdm(kUniverse, BuildRdmPacket(response)), kNode, kNodePort}));
  }
  void LetItTimeOut() {
    clock_.now += kRdmTimeout + 1ms;
    runner_.OnTime();
  }

  testing::FakePort port_;
  testing::FakeClock clock_;
  ExchangeRunner runner_{port_, clock_};
};

TEST_F(RdmSurveyTest, EachFieldWithoutAValueSaysWhy) {
  RdmSurvey survey(runner_, kNode, kNodePort, {{3, kUniverse}});
  std::optional<RdmSurvey::Listing> listing;
  survey.List(false, nullptr, [&](RdmSurvey::Listing l) { listing = std::move(l); });
  AnswerTable({kDevice});
  RdmDeviceInfo info;
  info.modelId = 0x0203;
  info.footprint = 7;
  ASSERT_EQ(Request().parameterId, rdm::kPidDeviceInfo);
  Answer(rdm::kAck, BuildDeviceInfo(info));
  ASSERT_EQ(Request().parameterId, rdm::kPidDeviceLabel);
  Answer(rdm::kNackReason, {0x00, 0x00});
  ASSERT_EQ(Request().parameterId, rdm::kPidDmxStartAddress);
  Answer(rdm::kAck, {0x01});  // one byte: too short for an address
  ASSERT_EQ(Request().parameterId, rdm::kPidSoftwareVersionLabel);
  EXPECT_FALSE(listing);
  LetItTimeOut();

  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->devices.size(), 1u);
  const RdmDeviceRow& d = listing->devices[0];
  EXPECT_EQ(d.port, 3);
  EXPECT_EQ(d.universe, kUniverse);
  EXPECT_EQ(d.Manufacturer(), 0x7FF0);
  ASSERT_TRUE(d.info);
  EXPECT_EQ(d.info->footprint, 7);
  EXPECT_FALSE(d.label.ok);
  EXPECT_EQ(d.label.text, "NACK: unknown PID");
  EXPECT_EQ(d.startAddress.text, "short answer");
  EXPECT_FALSE(StartAddressOf(d.startAddress));
  EXPECT_FALSE(d.software.answered);
  EXPECT_EQ(d.software.text, "no answer");
  EXPECT_FALSE(listing->AllAnswered());
}

TEST_F(RdmSurveyTest, ATableThatDoesNotArriveIsReportedForItsPort) {
  RdmSurvey survey(runner_, kNode, kNodePort, {{2, kUniverse}});
  std::vector<int> missing;
  std::optional<RdmSurvey::Listing> listing;
  survey.List(
      true, [&](int port) { missing.push_back(port); },
      [&](RdmSurvey::Listing l) { listing = std::move(l); });
  EXPECT_EQ(port_.sent.back().bytes, BuildArtTodControl(kUniverse, artnet::kAtcFlush));
  LetItTimeOut();
  EXPECT_EQ(missing, std::vector<int>{2});
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->devices.empty());
  EXPECT_FALSE(listing->AllAnswered());
}

TEST_F(RdmSurveyTest, AChangeIsReadBeforeAndAfterAndConfirmedOnlyByTheReadBack) {
  RdmSurvey survey(runner_, kNode, kNodePort, {{1, kUniverse}});
  struct Case {
    Bytes readBack;
    bool confirmed;
    const char* verdict;
  };
  for (const Case& c :
       {Case{{0x00, 0x64}, true, "ok"}, Case{{0x00, 0x05}, false, "DIFFERS (asked 100)"}}) {
    const RdmChange change = StartAddressChange(100);
    std::optional<RdmChangeResult> result;
    survey.Change(1, kDevice, change, [&](const RdmChangeResult& r) { result = r; });
    Answer(rdm::kAck, {0x00, 0x05});
    EXPECT_EQ(Request().commandClass, rdm::kSetCommand);
    EXPECT_EQ(Request().parameterData, (Bytes{0x00, 0x64}));
    Answer(rdm::kAck, {});
    Answer(rdm::kAck, c.readBack);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->before.text, "5");
    EXPECT_EQ(result->Confirmed(change), c.confirmed);
    EXPECT_EQ(result->Verdict(change), c.verdict);
  }
}

// The survey's owner (a dialog) may go while requests are in flight: they
// finish without touching what went with it.
TEST_F(RdmSurveyTest, RequestsOutliveTheSurvey) {
  bool done = false;
  {
    RdmSurvey survey(runner_, kNode, kNodePort, {{1, kUniverse}});
    survey.List(false, nullptr, [&](const RdmSurvey::Listing&) { done = true; });
    AnswerTable({kDevice});
  }
  Answer(rdm::kNackReason, {0x00, 0x00});  // the answers are still matched to their requests
  for (int i = 0; i < 3; ++i) LetItTimeOut();
  EXPECT_TRUE(done);
  EXPECT_TRUE(runner_.Idle());
}

}  // namespace
}  // namespace varnok::rig
