// The engine on a fake port and clock: which reply answers which request,
// re-sends and their late answers, a reply address two requests want,
// failures and their reasons. Each case is a script of requests, injected
// datagrams and time, with the outcome each request must have at each point.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "jobproto/discovery_frames.h"
#include "jobproto/job_frame.h"
#include "rig/zoridu/engine.h"
#include "support/fake_network.h"

namespace varnok::rig {
namespace {

using std::chrono::milliseconds;
using testing::Advance;
using testing::FakeClock;
using testing::FakePort;

constexpr std::uint16_t kNodePort = 6454;
constexpr Ipv4 kNode = 0x7F000008;     // 127.0.0.8
constexpr Ipv4 kOther = 0x7F000009;    // 127.0.0.9
constexpr Ipv4 kNewHome = 0x7F000028;  // 127.0.0.40
constexpr milliseconds kTimeout{100};  // per try, three tries

Bytes SettingsReply() {
  varnok::SettingsReply reply;
  reply.mac = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x08};
  return BuildSettingsReply(reply, false);
}
Bytes StatusOk() { return BuildJobFrame(job::kStatusOk, {}); }
Bytes StatusError() { return BuildJobFrame(job::kStatusError, {}); }
// A settings reply cut after its header: a job frame its parser refuses.
Bytes CutSettingsReply() {
  Bytes bytes = SettingsReply();
  bytes.resize(8);
  return bytes;
}

struct Asked {
  Ipv4 session = kNode;  // the node's present address
  Ipv4 to = kNode;
  ReplyKind wants = ReplyKind::kStatusOk;
  Ipv4 replyFrom = 0;
  bool broadcast = false;
  std::uint16_t alsoFromPort = 0;
  std::optional<ReplyKind> orInstead = std::nullopt;
};

struct Step {
  enum Op { kInject, kAdvance, kExpect } op;
  Ipv4 from = kNode;
  std::uint16_t port = kNodePort;
  Bytes bytes;
  int ms = 0;
  std::vector<std::string> outcomes;  // kExpect: each request's, "pending" before it ends
};

Step Inject(Bytes bytes, Ipv4 from = kNode, std::uint16_t port = kNodePort) {
  return Step{Step::kInject, from, port, std::move(bytes), 0, {}};
}
Step Wait(int ms) { return Step{Step::kAdvance, 0, 0, {}, ms, {}}; }
Step Expect(std::vector<std::string> outcomes) {
  return Step{Step::kExpect, 0, 0, {}, 0, std::move(outcomes)};
}

struct Case {
  const char* name;
  std::vector<Asked> requests;  // queued at the start, in order
  std::vector<Step> steps;
  int sends;  // datagrams the engine sent in all
  std::map<Ipv4, int> sendErrors = {};
};

const Asked kRead{kNode, kNode, ReplyKind::kSettingsReply};
const Asked kCommand{kNode, kNode, ReplyKind::kStatusOk};
// A read whose answer may come from a second port of the node's address.
const Asked kReadEitherPort{kNode, kNode, ReplyKind::kSettingsReply, 0, false, 7777};
// A change answered with the outputs, or with a plain OK in their place.
const Asked kOutputsOrOk{kNode, kNode, ReplyKind::kOutputsReply, 0, false, 0, ReplyKind::kStatusOk};

// Every case has three tries of 100 ms each.
const std::vector<Case> kCases = {
    {"TheNodeAskedAnswers", {kRead}, {Inject(SettingsReply()), Expect({"ok"})}, 1},
    {"ARepliesFromAnotherPortOfTheNodeIsNotItsAnswer",
     {kRead},
     {Inject(SettingsReply(), kNode, 7777), Wait(50), Expect({"pending"}), Wait(300),
      Expect({"no answer"})},
     3},
    {"AReplyFromAnotherAddressIsNotItsAnswer",
     {kRead},
     {Inject(SettingsReply(), kOther), Wait(400), Expect({"no answer"})},
     3},
    {"EachTryWaitsItsTimeOut",
     {kRead},
     {Wait(99), Expect({"pending"}), Wait(1), Inject(SettingsReply()), Expect({"ok"})},
     2},
    {"AReplyFromTheSecondPortOfTheNodesAddressIsItsAnswer",
     {kReadEitherPort},
     {Inject(SettingsReply(), kNode, 7777), Expect({"ok"})},
     1},
    {"TheSecondPortOfAnotherAddressIsNotItsAnswer",
     {kReadEitherPort},
     {Inject(SettingsReply(), kOther, 7777), Wait(400), Expect({"no answer"})},
     3},
    {"APlainOkInPlaceOfTheStateAnswersAndItsLateTwinDoesNotAnswerTheNext",
     {kOutputsOrOk, kCommand},
     {Wait(100), Inject(StatusOk()), Expect({"ok", "pending"}), Inject(StatusOk()),
      Expect({"ok", "pending"}), Wait(400), Expect({"ok", "no answer"})},
     5},
    {"StatusErrorIsARefusal", {kCommand}, {Inject(StatusError()), Expect({"refused"})}, 1},
    {"ALateAcknowledgementOfAReSentCommandDoesNotAnswerTheNext",
     {kCommand, kCommand},
     {Wait(100), Inject(StatusOk()), Expect({"ok", "pending"}), Inject(StatusOk()),
      Expect({"ok", "pending"}), Wait(400), Expect({"ok", "no answer"})},
     5},
    {"TheNextCommandStillHearsItsOwnAnswerAfterTheLateOne",
     {kCommand, kCommand},
     {Wait(100), Inject(StatusOk()), Inject(StatusOk()), Inject(StatusOk()), Expect({"ok", "ok"})},
     3},
    {"AStaleRefusalDoesNotRefuseTheNextStep",
     {kCommand, kCommand},
     {Wait(100), Inject(StatusError()), Expect({"refused", "pending"}), Inject(StatusError()),
      Expect({"refused", "pending"}), Inject(StatusOk()), Expect({"refused", "ok"})},
     3},
    {"ARequestAfterATimeOutHearsTheNodeAgain",
     {kRead, kRead},
     {Wait(300), Expect({"no answer", "pending"}), Inject(SettingsReply()),
      Expect({"no answer", "ok"})},
     4},
    {"TwoRequestsWaitingOnOneAddressTakeTurns",
     {{kNode, kNode, ReplyKind::kStatusOk, kNewHome, true}, {kNewHome, kNewHome}},
     {Expect({"pending", "pending"}), Inject(StatusOk(), kNewHome), Expect({"ok", "pending"}),
      Inject(StatusOk(), kNewHome), Expect({"ok", "ok"})},
     2},
    {"ARequestWhoseAddressStaysTakenEndsBusy",
     {kRead, {kOther, kOther, ReplyKind::kSettingsReply, kNode}},
     {Wait(300), Expect({"no answer", "address busy"})},
     3},
    {"ASendTheSystemRefusesIsUnreachableWithItsReason",
     {kRead},
     {Expect({"unreachable (Network is unreachable)"})},
     0,
     {{kNode, ENETUNREACH}}},
    {"OnlyUnreadableRepliesIsAMalformedReply",
     {kRead},
     {Inject(CutSettingsReply()), Wait(300), Expect({"malformed reply"})},
     3},
    {"ABroadcastCommandCountsFromTheNewAddress",
     {{kNode, kNode, ReplyKind::kStatusOk, kNewHome, true}},
     {Inject(StatusOk(), kNewHome), Expect({"ok"})},
     1},
    {"ABroadcastCommandRefusedFromTheOldAddressIsRefused",
     {{kNode, kNode, ReplyKind::kStatusOk, kNewHome, true}},
     {Inject(StatusError(), kNode), Expect({"refused"})},
     1},
};

class EngineCase : public ::testing::TestWithParam<Case> {};

TEST_P(EngineCase, EndsAsScripted) {
  const Case& c = GetParam();
  FakePort port;
  port.sendErrors = c.sendErrors;
  FakeClock clock;
  Engine engine(port, clock, EngineOptions{kTimeout, 3, 128, {}});
  std::vector<std::string> outcomes(c.requests.size(), "pending");
  for (std::size_t i = 0; i < c.requests.size(); ++i) {
    const Asked& a = c.requests[i];
    engine.Enqueue(a.session,
                   Request{a.to,
                           kNodePort,
                           BuildSettingsRequest(),
                           {a.wants},
                           a.replyFrom,
                           "asked",
                           a.broadcast,
                           a.alsoFromPort,
                           a.orInstead},
                   [&outcomes, i](const Outcome& o) { outcomes[i] = OutcomeText(o); });
  }
  int step = 0;
  for (const Step& s : c.steps) {
    ++step;
    switch (s.op) {
      case Step::kInject:
        port.Inject(s.from, s.port, s.bytes);
        break;
      case Step::kAdvance:
        Advance(engine, clock, port, milliseconds(s.ms));
        break;
      case Step::kExpect:
        Advance(engine, clock, port, milliseconds(0));
        EXPECT_EQ(outcomes, s.outcomes) << "at step " << step;
        break;
    }
  }
  EXPECT_EQ(static_cast<int>(port.sent.size()), c.sends);
  for (std::size_t i = 0; i < c.requests.size(); ++i) {
    if (!c.requests[i].broadcast) continue;
    ASSERT_FALSE(port.sent.empty());
    EXPECT_TRUE(port.sent.front().broadcast) << "a command naming its node by MAC is broadcast";
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, EngineCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// Asks the node for its settings; `outcome` becomes the outcome's text.
void AskSettings(Engine& engine, std::string* outcome) {
  engine.Enqueue(kNode,
                 Request{kNode,
                         kNodePort,
                         BuildSettingsRequest(),
                         {ReplyKind::kSettingsReply},
                         0,
                         "settings request"},
                 [outcome](const Outcome& o) { *outcome = OutcomeText(o); });
}

// A flood from an address no request waits for reaches nobody: no listener,
// no sink, and the request's own reply still counts among it.
TEST(EngineFlood, AFloodFromAnotherAddressLeavesTheRequestAlone) {
  FakePort port;
  FakeClock clock;
  Engine engine(port, clock, EngineOptions{kTimeout, 3, 128, {}});
  std::string outcome = "pending";
  AskSettings(engine, &outcome);
  int sunk = 0;
  engine.SetSourceSink(kNode, kNodePort, [&](const DatagramView&) { ++sunk; });
  for (int i = 0; i < 5000; ++i) port.Inject(kOther, kNodePort, SettingsReply());
  port.Inject(kNode, kNodePort, SettingsReply());
  for (int i = 0; i < 5000; ++i) port.Inject(kOther, 9999, StatusError());
  Advance(engine, clock, port, milliseconds(0));
  EXPECT_EQ(outcome, "ok");
  EXPECT_EQ(sunk, 0);
  EXPECT_EQ(port.sent.size(), 1u);
}

// A datagram read elsewhere (the window's receiver thread) is offered to the
// requests, the sink and the listener in turn; what none of them takes is
// reported back, so that the main window can have it.
TEST(EngineDeliver, SaysWhetherARequestASinkOrTheListenerTookTheDatagram) {
  FakePort port;
  FakeClock clock;
  Engine engine(port, clock, EngineOptions{kTimeout, 3, 128, {}});
  std::string outcome = "pending";
  AskSettings(engine, &outcome);
  const Bytes reply = SettingsReply();
  const Bytes discover = BuildDiscoverRequest();
  const auto deliver = [&](Ipv4 from, const Bytes& bytes) {
    return engine.Deliver(DatagramView{bytes, from, kNodePort});
  };
  EXPECT_FALSE(deliver(kOther, reply));  // no sink, no listener
  EXPECT_TRUE(deliver(kNode, reply));    // the request's
  EXPECT_EQ(outcome, "ok");
  EXPECT_FALSE(deliver(kNode, discover));  // the request has ended

  std::vector<Ipv4> sunk, heard;
  bool listenerTakes = false;
  engine.SetSourceSink(kNode, kNodePort,
                       [&](const DatagramView& d) { sunk.push_back(d.senderAddress); });
  engine.SetListener([&](const DatagramView& d) {
    heard.push_back(d.senderAddress);
    return listenerTakes;
  });
  EXPECT_TRUE(deliver(kNode, discover));    // the sink's
  EXPECT_FALSE(deliver(kOther, discover));  // heard, declined
  listenerTakes = true;
  EXPECT_TRUE(deliver(kOther, discover));
  EXPECT_EQ(sunk, std::vector<Ipv4>{kNode});
  EXPECT_EQ(heard, (std::vector<Ipv4>{kOther, kOther}));
}

// The tick and the deadlines share one timer list: a late wake stretches
// the ticks instead of bunching them.
TEST(EngineTimers, ALateWakeRunsTheTickOnce) {
  FakePort port;
  FakeClock clock;
  Engine engine(port, clock, EngineOptions{kTimeout, 3, 128, {}});
  int ticks = 0;
  engine.SetTick(milliseconds(10), [&] { ++ticks; });
  Advance(engine, clock, port, milliseconds(35));
  EXPECT_EQ(ticks, 3);
  clock.now += milliseconds(100);  // the loop was away
  engine.OnTimers();
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(*engine.NextWake(), clock.now + milliseconds(10));
  engine.SetTick(milliseconds(10), {});
  EXPECT_FALSE(engine.NextWake());
}

}  // namespace
}  // namespace varnok::rig
