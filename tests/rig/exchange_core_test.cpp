// The exchange core alone, on a fake clock with every send expected: who
// may answer a request, when it is sent again and how it ends, the turns of
// a lane and of an endpoint, late answers, and sends the system refuses.
#include "rig/core/exchange_core.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/fake_network.h"

namespace varnok::rig {
namespace {

using namespace std::chrono_literals;
using testing::StrictCore;

// The two nodes share a port and differ in address, so each half of an endpoint can be tested on
// its own.
constexpr Endpoint kNode{0x7F000002, 9999};
constexpr Endpoint kOtherNode{0x7F000003, 9999};

// Judges by the first byte: 'A' the answer, 'P' a part of it, 'R' a
// refusal, 'M' unreadable, anything else not an answer. Late 'A's are
// swallowed as many times as they are owed.
class ByFirstByte final : public AnswerMatcher {
 public:
  // The verdict depends on this one datagram alone and keeps no state. The empty check must come
  // first because the switch reads byte 0.
  Verdict Judge(const Arrival& arrival) override {
    if (arrival.bytes.empty()) return Verdict::kNotMine;
    switch (arrival.bytes[0]) {
      case 'A':
        return Verdict::kComplete;
      case 'P':
        return Verdict::kPart;
      case 'R':
        return Verdict::kRefused;
      case 'M':
        return Verdict::kMalformed;
      default:
        return Verdict::kNotMine;
    }
  }
  // Adds to what is still owed rather than replacing it. A request sent twice and answered once
  // owes 1, so one later 'A' is swallowed.
  void OweLateAnswers(int extraSends) override { owed += extraSends; }
  // Only an 'A' uses up the debt; a late 'R' or any other byte is left to be judged as usual.
  bool SwallowLate(const Arrival& arrival) override {
    if (owed == 0 || arrival.bytes.empty() || arrival.bytes[0] != 'A') return false;
    --owed;
    return true;
  }
  int owed = 0;
};

// The bytes without a terminating zero; B("") is empty, which is what turns a request into a
// pause.
Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One log serves all requests of a test, so it also shows the order in which different lanes
// ended.
struct Log {
  std::vector<std::string> ends;
};

// There is no default, so a compiler that warns about unhandled enumerators points here when
// Ending grows.
std::string EndingName(Ending ending) {
  switch (ending) {
    case Ending::kComplete:
      return "complete";
    case Ending::kRefused:
      return "refused";
    case Ending::kTimedOut:
      return "timed out";
    case Ending::kMalformed:
      return "malformed";
    case Ending::kBusy:
      return "busy";
    case Ending::kUnreachable:
      return "unreachable";
  }
  return "?";
}

// Requests made with the default lane queue behind one another; a test that wants them in flight
// together has to name different lanes. With 100 ms and three tries, silence ends a request at 300
// ms.
CoreRequest Ask(Log& log, const std::string& name, Endpoint to, const std::string& bytes,
                std::string lane = "node") {
  CoreRequest request;
  request.lane = std::move(lane);
  request.to = to;
  request.datagram = B(bytes);
  // A matcher for each request, so that the late answers one is owed are not counted against
  // another.
  request.matcher = std::make_shared<ByFirstByte>();
  request.timeout = 100ms;
  request.tries = 3;
  request.done = [&log, name](const Ended& ended) {
    log.ends.push_back(name + ": " + EndingName(ended.ending) +
                       (ended.detail.empty() ? "" : " (" + ended.detail + ")"));
  };
  return request;
}

// Arrive returns whether somebody took the datagram, so false means that it was left for others
// and the request goes on waiting.
TEST(ExchangeCore, AnAnswerCountsOnlyFromTheEndpointsTheRequestNames) {
  StrictCore core;
  Log log;
  core.Submit(Ask(log, "read", kNode, "q"));
  core.ExpectSent(kNode, B("q"));
  EXPECT_FALSE(core.Arrive(kOtherNode, B("A"))) << "another node";
  EXPECT_FALSE(core.Arrive(Endpoint{kNode.address, 6454}, B("A"))) << "another port";
  EXPECT_FALSE(core.Arrive(kNode, B("x"))) << "not an answer";
  EXPECT_TRUE(log.ends.empty());
  // A part is taken but does not end the request; the log gets its entry only with the 'A' that
  // follows.
  EXPECT_TRUE(core.Arrive(kNode, B("P")));
  EXPECT_TRUE(core.Arrive(kNode, B("A")));
  EXPECT_EQ(log.ends, std::vector<std::string>{"read: complete"});
  EXPECT_TRUE(core.core.Idle());
  EXPECT_FALSE(core.Arrive(kNode, B("A"))) << "nobody waits any more";
}

TEST(ExchangeCore, EachTryIsSentAgainAtItsDeadlineAndTheLastEndsTheRequest) {
  struct Case {
    const char* name;
    std::vector<std::string> arrivals;  // each between two tries
    std::string ending;
  };
  // The third case shows that a malformed datagram is remembered: the 'x' after it is simply not
  // an answer and does not turn the ending back into a plain time-out.
  const std::vector<Case> cases = {
      {"silence", {}, "timed out"},
      {"only unreadable datagrams", {"M", "M"}, "malformed"},
      {"an unreadable datagram, then nothing that counts", {"M", "x"}, "malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrictCore core;
    Log log;
    core.Submit(Ask(log, "read", kNode, "q"));
    for (int attempt = 0; attempt < 3; ++attempt) {
      core.ExpectSent(kNode, B("q"));
      // There are at most two arrivals for three tries, so the last try always passes in silence.
      if (attempt < static_cast<int>(c.arrivals.size())) core.Arrive(kNode, B(c.arrivals[attempt]));
      // 99 ms and then 1 ms pin the deadline to exactly 100 ms. At the third deadline, 300 ms in
      // all, the request ends instead of being sent a fourth time.
      core.Advance(99ms);
      EXPECT_TRUE(log.ends.empty());
      core.Advance(1ms);
    }
    EXPECT_EQ(log.ends, std::vector<std::string>{"read: " + c.ending});
  }
}

TEST(ExchangeCore, ALaneSendsItsNextRequestOnlyWhenTheOneBeforeHasEnded) {
  StrictCore core;
  Log log;
  core.Submit(Ask(log, "first", kNode, "1"));
  core.Submit(Ask(log, "second", kNode, "2"));
  core.Submit(Ask(log, "elsewhere", kOtherNode, "3", "other"));
  core.ExpectSent(kNode, B("1"));
  core.ExpectSent(kOtherNode, B("3"));
  // Verify fails on a send nobody expected, so here it shows that "2" is still held back while the
  // other lane's "3" went out.
  core.Verify();
  // A refusal ends a request just as an answer does, so the lane moves on to "2".
  EXPECT_TRUE(core.Arrive(kNode, B("R")));
  core.ExpectSent(kNode, B("2"));
  EXPECT_TRUE(core.Arrive(kNode, B("A")));
  EXPECT_EQ(log.ends, (std::vector<std::string>{"first: refused", "second: complete"}));
  EXPECT_FALSE(core.core.Idle()) << "the other lane still waits";
}

// A request with an empty datagram is a pause: it holds its lane for its time-out without sending.
TEST(ExchangeCore, APauseSendsNothingHearsNothingAndEndsAtItsTimeOut) {
  StrictCore core;
  Log log;
  CoreRequest pause = Ask(log, "pause", kNode, "");
  // Ask also set three tries, but a pause does not repeat: it ends at 250 ms, not at 750.
  pause.timeout = 250ms;
  core.Submit(std::move(pause));
  core.Submit(Ask(log, "after", kNode, "q"));
  // The sender and the byte would both suit the matcher, yet the pause takes nothing.
  EXPECT_FALSE(core.Arrive(kNode, B("A")));
  core.Advance(249ms);
  core.Verify();
  core.Advance(1ms);
  EXPECT_EQ(log.ends, std::vector<std::string>{"pause: timed out"});
  core.ExpectSent(kNode, B("q"));
}

// Lanes alone do not keep these two apart, since they have different names; the exclusive flag
// makes the second wait for the endpoint.
TEST(ExchangeCore, AnExclusiveRequestWaitsForAnEndpointAnotherHoldsAndEndsBusyWhenItStaysHeld) {
  StrictCore core;
  Log log;
  // Two lanes (two nodes by MAC) whose answers come from one address.
  core.Submit(Ask(log, "holder", kNode, "1", "a"));
  CoreRequest waiter = Ask(log, "waiter", kNode, "2", "b");
  waiter.exclusive = true;
  core.Submit(std::move(waiter));
  core.ExpectSent(kNode, B("1"));
  // "2" has not been sent although its own lane is free.
  core.Verify();
  // This ends the holder and frees the endpoint, and the waiter is sent at once without any time
  // passing.
  EXPECT_TRUE(core.Arrive(kNode, B("A")));
  core.ExpectSent(kNode, B("2"));
  EXPECT_TRUE(core.Arrive(kNode, B("A")));
  EXPECT_EQ(log.ends, (std::vector<std::string>{"holder: complete", "waiter: complete"}));

  log.ends.clear();
  CoreRequest holder = Ask(log, "holder", kNode, "1", "a");
  // Ten tries keep the endpoint taken for up to 1000 ms, well past the 300 ms the blocked request
  // may spend.
  holder.tries = 10;
  core.Submit(std::move(holder));
  CoreRequest blocked = Ask(log, "blocked", kNode, "2", "b");
  blocked.exclusive = true;
  core.Submit(std::move(blocked));
  // The holder is sent at 0, 100 and 200 ms. The third step reaches 300 ms, where the blocked
  // request gives up without ever having been sent and the holder goes out a fourth time.
  for (int i = 0; i < 3; ++i) {
    core.ExpectSent(kNode, B("1"));
    core.Advance(100ms);
  }
  EXPECT_EQ(log.ends, std::vector<std::string>{"blocked: busy"}) << "after all its tries' time";
  core.ExpectSent(kNode, B("1"));
  core.Arrive(kNode, B("A"));
}

// Two sends of the first request can bring two answers. The first answer ends it, and the second
// arrives when the next request in the lane is already waiting for an 'A' of its own.
TEST(ExchangeCore, AnswersToEarlierSendsAreSwallowedOnlyWhenTheRequestAsksAndWasSentAgain) {
  for (const bool swallow : {true, false}) {
    SCOPED_TRACE(swallow ? "swallowing" : "not swallowing");
    StrictCore core;
    Log log;
    CoreRequest first = Ask(log, "first", kNode, "1");
    first.swallowLateAnswers = swallow;
    core.Submit(std::move(first));
    core.ExpectSent(kNode, B("1"));
    core.Advance(100ms);
    core.ExpectSent(kNode, B("1"));
    EXPECT_TRUE(core.Arrive(kNode, B("A")));  // the answer to the first send
    core.Submit(Ask(log, "second", kNode, "2"));
    core.ExpectSent(kNode, B("2"));
    EXPECT_TRUE(core.Arrive(kNode, B("A")));  // the answer to the re-send of the first
    // Arrive returned true either way, so only the log tells the cases apart: with swallowing the
    // second request is still open, without it the late answer has wrongly completed it.
    EXPECT_EQ(log.ends.size(), swallow ? 1U : 2U);
    if (swallow) {
      EXPECT_TRUE(core.Arrive(kNode, B("A")));  // the second's own
      EXPECT_EQ(log.ends.back(), "second: complete");
    }
  }
}

// The failure comes back after the send, identified by the id of that send.
TEST(ExchangeCore, ASendTheSystemRefusesEndsTheRequestWithItsReasonAndTheLaneMovesOn) {
  StrictCore core;
  Log log;
  core.Submit(Ask(log, "first", kNode, "1"));
  core.Submit(Ask(log, "second", kNode, "2"));
  const std::uint64_t id = core.ExpectSent(kNode, B("1"));
  // The request ends at once although it has two tries left, and the lane goes straight on to "2".
  core.FailSend(id, ENETUNREACH);
  ASSERT_EQ(log.ends.size(), 1U);
  EXPECT_EQ(log.ends[0], "first: unreachable (Network is unreachable)");
  core.ExpectSent(kNode, B("2"));
  // The id belongs to a request that has ended, so it must not touch the one now in flight on the
  // same lane and endpoint.
  core.FailSend(id, ENETUNREACH);  // an old send's failure changes nothing
  EXPECT_EQ(log.ends.size(), 1U);
  core.Arrive(kNode, B("A"));
}

TEST(ExchangeCore, ARequestThatNamesNoOneDeviceIsNeverSent) {
  // The unset address, the limited broadcast and the multicast address 224.0.0.1.
  for (const Ipv4 address : {Ipv4{0}, Ipv4{0xFFFFFFFF}, Ipv4{0xE0000001}}) {
    StrictCore core;
    Log log;
    core.Submit(Ask(log, "nowhere", Endpoint{address, 9999}, "q"));
    // The ending is there as soon as Submit returns: no send is expected and no time passes.
    EXPECT_EQ(log.ends,
              std::vector<std::string>{"nowhere: unreachable (not the address of one node)"});
    EXPECT_TRUE(core.core.Idle());
  }
}

// Four lanes compete for two places, each with its own node, so neither lanes nor endpoints hold
// anything back except the limit.
TEST(ExchangeCore, NoMoreLanesThanAllowedAreInFlightAndTheRestFollowInOrder) {
  StrictCore core(CoreOptions{2});
  Log log;
  for (int i = 0; i < 4; ++i) {
    const Endpoint node{kNode.address + static_cast<Ipv4>(i), 9999};
    core.Submit(Ask(log, std::to_string(i), node, std::to_string(i), "lane" + std::to_string(i)));
  }
  core.ExpectSent(kNode, B("0"));
  core.ExpectSent(Endpoint{kNode.address + 1, 9999}, B("1"));
  core.Verify();
  // Lane 0 ends and gives its place to lane 2, the next in order; lane 3 goes on waiting.
  core.Arrive(kNode, B("A"));
  core.ExpectSent(Endpoint{kNode.address + 2, 9999}, B("2"));
  core.Verify();
  // One jump covers all three deadlines. Lanes 1 and 2 were both first sent at 0 ms, so they are
  // sent again at 100 and 200 ms and time out at 300 ms.
  core.Advance(300ms);
  for (int resend = 0; resend < 2; ++resend) {
    core.ExpectSent(Endpoint{kNode.address + 1, 9999}, B("1"));
    core.ExpectSent(Endpoint{kNode.address + 2, 9999}, B("2"));
  }
  // Lane 3 starts only when a place is freed at 300 ms, after the re-sends of the others.
  core.ExpectSent(Endpoint{kNode.address + 3, 9999}, B("3"));
  EXPECT_EQ(log.ends, (std::vector<std::string>{"0: complete", "1: timed out", "2: timed out"}));
  // Lane 3 has its own 300 ms from its start: two re-sends, then its time-out leaves the core
  // idle.
  core.Advance(300ms);
  core.ExpectSent(Endpoint{kNode.address + 3, 9999}, B("3"));
  core.ExpectSent(Endpoint{kNode.address + 3, 9999}, B("3"));
  EXPECT_TRUE(core.core.Idle());
}

TEST(ExchangeCore, LanesSharingAnEndpointEachTakeOnlyWhatTheirMatcherTakes) {
  // Two ports of one node, each with its own lane: an answer goes to the
  // lane whose matcher takes it, whatever the order they started in.
  StrictCore core;
  Log log;
  // Takes only datagrams that begin with its own tag, so two requests on one endpoint never claim
  // the same answer.
  class Tagged final : public AnswerMatcher {
   public:
    explicit Tagged(char tag) : tag_(tag) {}
    Verdict Judge(const Arrival& arrival) override {
      return !arrival.bytes.empty() && arrival.bytes[0] == tag_ ? Verdict::kComplete
                                                                : Verdict::kNotMine;
    }

   private:
    char tag_;
  };
  // Neither request is exclusive and the lanes differ, so both are in flight on the same endpoint
  // at once.
  CoreRequest port2 = Ask(log, "port 2", kNode, "2", "node/2");
  port2.matcher = std::make_shared<Tagged>('2');
  CoreRequest port1 = Ask(log, "port 1", kNode, "1", "node/1");
  port1.matcher = std::make_shared<Tagged>('1');
  core.Submit(std::move(port2));
  core.Submit(std::move(port1));
  core.ExpectSent(kNode, B("2"));
  core.ExpectSent(kNode, B("1"));
  EXPECT_TRUE(core.Arrive(kNode, B("2")));
  // The request for port 1 is still waiting on this endpoint, but its matcher turns the '2' down.
  EXPECT_FALSE(core.Arrive(kNode, B("2"))) << "its lane has ended";
  EXPECT_TRUE(core.Arrive(kNode, B("1")));
  EXPECT_EQ(log.ends, (std::vector<std::string>{"port 2: complete", "port 1: complete"}));
}

}  // namespace
}  // namespace varnok::rig
