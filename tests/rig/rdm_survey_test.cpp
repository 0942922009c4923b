// RdmSurvey on a recording port and a clock the test moves: the test answers
// each request the survey sends as a device would, or lets it time out.
#include "rig/artnet/rdm_survey.h"

#include <gtest/gtest.h>

#include "artnet/artnet_frames.h"
#include "artnet/rdm_parameters.h"
#include "rig/artnet/rdm_patch_jobs.h"
#include "support/fake_network.h"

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
  // The answer to the request in flight, for `parameterId` of `commandClass`
  // when they are given (a queued message answers for another request).
  void Answer(std::uint8_t responseType, Bytes data, std::uint8_t commandClass = 0,
              std::uint16_t parameterId = 0) {
    const RdmPacket request = Request();
    RdmPacket response;
    response.destination = request.source;
    response.source = request.destination;
    response.transaction = request.transaction;
    response.portOrResponse = responseType;
    response.commandClass =
        commandClass != 0 ? commandClass : static_cast<std::uint8_t>(request.commandClass + 1);
    response.parameterId = parameterId != 0 ? parameterId : request.parameterId;
    response.parameterData = std::move(data);
    ASSERT_TRUE(runner_.OnDatagram(
        {BuildStandardArtRdm(kUniverse, BuildRdmPacket(response)), kNode, kNodePort}));
  }
  void LetItTimeOut() {
    clock_.now += kRdmTimeout + 1ms;
    runner_.OnTime();
  }
  void Pass(std::chrono::milliseconds time) {
    clock_.now += time;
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
  LetItTimeOut();
  ASSERT_EQ(Request().parameterId, rdm::kPidSupportedParameters);
  EXPECT_FALSE(listing);
  Answer(rdm::kNackReason, {0x00, 0x00});  // only the parameters every device has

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

// A device that answers ACK_TIMER took the request and names when its answer
// is ready: nothing is asked before then, and then its queued answer (or,
// from a device that queues none, a read-back) decides.
TEST_F(RdmSurveyTest, AnAckTimerIsWaitedForAndTheAnswerFetchedBeforeJudging) {
  RdmSurvey survey(runner_, kNode, kNodePort, {{1, kUniverse}});
  struct Case {
    const char* name;
    bool queues;  // the device keeps its answer for a GET of QUEUED_MESSAGE
    Bytes readBack;
    bool confirmed;
    const char* verdict;
  };
  for (const Case& c :
       {Case{"queued ACK", true, {0x00, 0x64}, true, "ok"},
        Case{"no queue, read back", false, {0x00, 0x64}, true, "ok"},
        Case{"no queue, differs", false, {0x00, 0x05}, false, "DIFFERS (asked 100)"}}) {
    SCOPED_TRACE(c.name);
    const RdmChange change = StartAddressChange(100);
    std::optional<RdmChangeResult> result;
    survey.Change(1, kDevice, change, [&](const RdmChangeResult& r) { result = r; });
    Answer(rdm::kAck, {0x00, 0x05});
    ASSERT_EQ(Request().commandClass, rdm::kSetCommand);
    Answer(rdm::kAckTimer, {0x00, 0x05});  // ready in half a second
    const std::size_t sent = port_.sent.size();
    Pass(499ms);
    EXPECT_EQ(port_.sent.size(), sent) << "asked again before the time the device named";
    Pass(1ms);
    ASSERT_EQ(port_.sent.size(), sent + 1);
    ASSERT_EQ(Request().parameterId, rdm::kPidQueuedMessage);
    EXPECT_EQ(Request().commandClass, rdm::kGetCommand);
    if (c.queues) {
      Answer(rdm::kAck, {}, rdm::kSetCommandResponse, rdm::kPidDmxStartAddress);
    } else {
      Answer(rdm::kNackReason, {0x00, 0x00});  // QUEUED_MESSAGE: unknown PID
    }
    ASSERT_EQ(Request().parameterId, rdm::kPidDmxStartAddress);
    ASSERT_EQ(Request().commandClass, rdm::kGetCommand);
    Answer(rdm::kAck, c.readBack);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Confirmed(change), c.confirmed);
    EXPECT_EQ(result->Verdict(change), c.verdict);
    EXPECT_TRUE(runner_.Idle());
  }
}

// A device that never gets ready is reported busy after a bounded wait; one
// that does not answer at all did not refuse anything.
TEST_F(RdmSurveyTest, ABusyOrSilentDeviceIsNotReportedAsRefusing) {
  RdmSurvey survey(runner_, kNode, kNodePort, {{1, kUniverse}});
  const RdmChange change = IdentifyChange(true);
  std::optional<RdmChangeResult> result;
  survey.Change(1, kDevice, change, [&](const RdmChangeResult& r) { result = r; });
  Answer(rdm::kAck, {0x00});
  Answer(rdm::kAckTimer, {0x00, 0x14});  // two seconds
  // While it waits, the last request sent is the SET or a QUEUED_MESSAGE.
  int rounds = 0;
  while (Request().commandClass == rdm::kSetCommand ||
         Request().parameterId == rdm::kPidQueuedMessage) {
    ASSERT_LT(++rounds, 100) << "waited on for ever";
    Pass(2000ms);
    ASSERT_EQ(Request().parameterId, rdm::kPidQueuedMessage);
    Answer(rdm::kAckTimer, {0x00, 0x14});
  }
  EXPECT_GT(rounds, 1);
  ASSERT_EQ(Request().parameterId, rdm::kPidIdentifyDevice);
  Answer(rdm::kAck, {0x00});
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->Confirmed(change));
  EXPECT_EQ(result->Verdict(change).find("SET refused"), std::string::npos);
  EXPECT_NE(result->Verdict(change).find("ACK_TIMER"), std::string::npos)
      << result->Verdict(change);

  result.reset();
  survey.Change(1, kDevice, change, [&](const RdmChangeResult& r) { result = r; });
  Answer(rdm::kAck, {0x00});
  LetItTimeOut();  // the SET
  LetItTimeOut();  // the read-back
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Verdict(change), "no answer");
}

// A GET answered ACK_TIMER is asked again once the device said it is ready.
TEST_F(RdmSurveyTest, AFieldAnsweredWithAnAckTimerIsReadWhenReady) {
  RdmSurvey survey(runner_, kNode, kNodePort, {{1, kUniverse}});
  std::optional<RdmSurvey::Listing> listing;
  survey.List(false, nullptr, [&](RdmSurvey::Listing l) { listing = std::move(l); });
  AnswerTable({kDevice});
  Answer(rdm::kAck, BuildDeviceInfo(RdmDeviceInfo{}));
  ASSERT_EQ(Request().parameterId, rdm::kPidDeviceLabel);
  Answer(rdm::kAckTimer, {0x00, 0x02});
  Answer(rdm::kAck, {0x00, 0x01});     // DMX_START_ADDRESS
  Answer(rdm::kAck, {'1', '.', '0'});  // SOFTWARE_VERSION_LABEL
  ASSERT_EQ(Request().parameterId, rdm::kPidSupportedParameters);
  Answer(rdm::kAck, {});  // nothing beyond the required parameters
  Pass(200ms);
  ASSERT_EQ(Request().parameterId, rdm::kPidQueuedMessage);
  Answer(rdm::kAck, {}, rdm::kGetCommandResponse, rdm::kPidStatusMessages);  // nothing queued
  ASSERT_EQ(Request().parameterId, rdm::kPidDeviceLabel);
  Answer(rdm::kAck, {'S', 'p', 'o', 't'});
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->devices.size(), 1u);
  EXPECT_EQ(listing->devices[0].label.text, "Spot");
  EXPECT_TRUE(listing->AllAnswered());
}

// Only ports that pass RDM are asked for their tables; a port that outputs no
// data (as olad's unpatched ports) is asked, but its silence fails nothing.
TEST_F(RdmSurveyTest, PortsWithoutRdmAreNotAskedAndIdleOnesMayStaySilent) {
  ArtPollReplyContent c;
  c.address = kNode;
  c.status1 = 0xD2;
  c.numPorts = 4;
  c.portTypes = {0x80, 0x80, 0x80, 0x40};
  c.swOut = {1, 2, 3, 0};
  c.swIn = {0, 0, 0, 4};
  c.goodOutputA = {0x80, 0x80, 0x00, 0x00};  // port 3 outputs no data
  c.goodOutputB = {0x00, 0x80, 0x00, 0x00};  // port 2: RDM disabled
  ArtNetNodeTable table;
  const ArtNetNode node = table.Merge(*ParseStandardPollReply(BuildArtPollReply(c)), kNode);
  std::string error;
  const auto ports = RdmPortsOf(node, std::nullopt, &error);
  ASSERT_TRUE(ports);
  RdmSurvey survey(runner_, kNode, kNodePort, *ports);
  std::optional<RdmSurvey::Listing> listing;
  survey.List(false, nullptr, [&](RdmSurvey::Listing l) { listing = std::move(l); });
  std::vector<std::uint16_t> asked;
  for (const auto& sent : port_.sent)
    asked.push_back(ParseArtTodRequest(sent.bytes)->portAddresses.at(0));
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{1, 3}));
  ArtTodDataContent empty;
  empty.portAddress = 1;
  ASSERT_TRUE(runner_.OnDatagram({BuildArtTodData(empty), kNode, kNodePort}));
  LetItTimeOut();  // port 3
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->AllAnswered());
}

// A broadcast UID in a node's table addresses many devices: it is listed as
// what it is and never asked.
TEST_F(RdmSurveyTest, ABroadcastUidInTheTableIsNotADevice) {
  RdmSurvey survey(runner_, kNode, kNodePort, {{1, kUniverse}});
  std::optional<RdmSurvey::Listing> listing;
  survey.List(false, nullptr, [&](RdmSurvey::Listing l) { listing = std::move(l); });
  const Uid everyDevice = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const Uid everyDeviceOfOneMaker = {0x7F, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF};
  AnswerTable({kDevice, everyDevice, everyDeviceOfOneMaker});
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Request().destination, kDevice);
    Answer(rdm::kNackReason, {0x00, 0x00});
  }
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->devices.size(), 3u);
  int notDevices = 0;
  for (const RdmDeviceRow& d : listing->devices) {
    if (d.uid == kDevice) continue;
    ++notDevices;
    EXPECT_EQ(d.infoError, "not a device (broadcast UID in the node's table)");
  }
  EXPECT_EQ(notDevices, 2);
  EXPECT_TRUE(listing->AllAnswered());
  EXPECT_TRUE(runner_.Idle());
}

// A device that lists some parameters is asked those and no others: one
// description per personality and one definition and value per sensor that
// DEVICE_INFO counts; a refusal of one of them is kept in words.
TEST_F(RdmSurveyTest, OnlyTheListedParametersAreAskedOnePerPersonalityAndSensor) {
  RdmSurvey survey(runner_, kNode, kNodePort, {{1, kUniverse}});
  std::optional<RdmSurvey::Listing> listing;
  survey.List(false, nullptr, [&](RdmSurvey::Listing l) { listing = std::move(l); });
  AnswerTable({kDevice});
  RdmDeviceInfo info;
  info.personality = 2;
  info.personalityCount = 2;
  info.sensorCount = 1;
  info.footprint = 8;
  Answer(rdm::kAck, BuildDeviceInfo(info));
  Answer(rdm::kAck, {'W', 'a', 's', 'h'});  // DEVICE_LABEL
  Answer(rdm::kAck, {0x00, 0x01});          // DMX_START_ADDRESS
  Answer(rdm::kAck, {'2'});                 // SOFTWARE_VERSION_LABEL
  ASSERT_EQ(Request().parameterId, rdm::kPidSupportedParameters);
  // No MANUFACTURER_LABEL, no LAMP_HOURS; a manufacturer's own PID is passed by.
  Answer(rdm::kAck,
         BuildSupportedParameters({rdm::kPidDeviceModelDescription, 0x8001,
                                   rdm::kPidDmxPersonalityDescription, rdm::kPidSensorDefinition,
                                   rdm::kPidSensorValue, rdm::kPidDeviceHours}));
  const struct {
    std::uint16_t pid;
    Bytes asked;
    std::uint8_t response;
    Bytes answer;
  } exchanges[] = {
      {rdm::kPidDeviceModelDescription, {}, rdm::kAck, {'S', 'p', 'o', 't'}},
      {rdm::kPidDmxPersonalityDescription,
       {1},
       rdm::kAck,
       BuildPersonalityDescription({1, 8, "Standard"})},
      {rdm::kPidDmxPersonalityDescription,
       {2},
       rdm::kAck,
       BuildPersonalityDescription({2, 16, "Extended"})},
      {rdm::kPidSensorDefinition,
       {0},
       rdm::kAck,
       BuildSensorDefinition({0, 0, 1, 0, 0, 100, 0, 60, true, false, "Head"})},
      {rdm::kPidSensorValue, {0}, rdm::kNackReason, {0x00, 0x09}},  // sub-device out of range
      {rdm::kPidDeviceHours, {}, rdm::kAck, BuildHours(1234)},
  };
  for (const auto& e : exchanges) {
    const RdmPacket request = Request();
    ASSERT_EQ(request.parameterId, e.pid) << ParameterName(e.pid);
    EXPECT_EQ(request.parameterData, e.asked) << ParameterName(e.pid);
    EXPECT_FALSE(listing);
    Answer(e.response, e.answer);
  }
  ASSERT_TRUE(listing);
  const RdmDeviceDetails& d = listing->devices.at(0).details;
  EXPECT_EQ(d.modelDescription, "Spot");
  EXPECT_FALSE(d.manufacturerLabel);
  ASSERT_EQ(d.personalities.size(), 2u);
  EXPECT_EQ(d.personalities[1].description, "Extended");
  EXPECT_EQ(d.FootprintOf(2), 16);
  ASSERT_EQ(d.sensors.size(), 1u);
  ASSERT_TRUE(d.sensors[0].definition);
  EXPECT_EQ(d.sensors[0].definition->description, "Head");
  EXPECT_FALSE(d.sensors[0].value);
  EXPECT_EQ(d.problems.at("SENSOR_VALUE 0"), "NACK: sub-device out of range");
  EXPECT_EQ(d.deviceHours, 1234u);
  EXPECT_FALSE(d.lampHours);
  EXPECT_TRUE(listing->AllAnswered());  // a refusal is an answer
}

// A listed parameter that no answer came for fails the listing as a silent label does.
TEST_F(RdmSurveyTest, AListedParameterWithoutAnswerIsNotAllAnswered) {
  RdmSurvey survey(runner_, kNode, kNodePort, {{1, kUniverse}});
  std::optional<RdmSurvey::Listing> listing;
  survey.List(false, nullptr, [&](RdmSurvey::Listing l) { listing = std::move(l); });
  AnswerTable({kDevice});
  Answer(rdm::kAck, BuildDeviceInfo(RdmDeviceInfo{}));
  Answer(rdm::kAck, {'A'});         // DEVICE_LABEL
  Answer(rdm::kAck, {0x00, 0x01});  // DMX_START_ADDRESS
  Answer(rdm::kAck, {'1'});         // SOFTWARE_VERSION_LABEL
  Answer(rdm::kAck, BuildSupportedParameters({rdm::kPidDeviceHours}));
  ASSERT_EQ(Request().parameterId, rdm::kPidDeviceHours);
  LetItTimeOut();
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->devices.at(0).details.problems.at("DEVICE_HOURS"), "no answer");
  EXPECT_FALSE(listing->AllAnswered());
}

// The window's personality change: read, set, read back, then DEVICE_INFO
// for the footprint the new personality has.
TEST_F(RdmSurveyTest, APersonalityIsSetReadBackAndItsFootprintRead) {
  RdmSurvey survey(runner_, kNode, kNodePort, {{1, kUniverse}});
  std::optional<PersonalityResult> result;
  SetPersonality(survey, 1, kDevice, 2, [&](const PersonalityResult& r) { result = r; });
  ASSERT_EQ(Request().parameterId, rdm::kPidDmxPersonality);
  EXPECT_EQ(Request().commandClass, rdm::kGetCommand);
  Answer(rdm::kAck, BuildPersonalityState({1, 3}));
  EXPECT_EQ(Request().commandClass, rdm::kSetCommand);
  EXPECT_EQ(Request().parameterData, Bytes{2});
  Answer(rdm::kAck, {});
  Answer(rdm::kAck, BuildPersonalityState({2, 3}));
  ASSERT_EQ(Request().parameterId, rdm::kPidDeviceInfo);
  EXPECT_FALSE(result);
  RdmDeviceInfo info;
  info.personality = 2;
  info.personalityCount = 3;
  info.footprint = 16;
  Answer(rdm::kAck, BuildDeviceInfo(info));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->change.before.text, "1");
  EXPECT_EQ(result->change.after.text, "2");
  ASSERT_TRUE(result->infoAfter);
  EXPECT_EQ(result->infoAfter->footprint, 16);
  EXPECT_TRUE(result->Confirmed(PersonalityChange(2)));
  EXPECT_FALSE(result->Confirmed(PersonalityChange(3)));
}

}  // namespace
}  // namespace varnok::rig
