// The one request/answer machine under every exchange of either protocol,
// without sockets and without a clock of its own: it is told what arrived
// (OnDatagram) and what time it is (OnTime, which answers with the next
// deadline), and it hands back the datagrams to send (TakeOutgoing). Its
// driver sends them and tells it of a send the system refused.
//
// A request goes to one endpoint on a lane (a node, or one port of a node);
// each lane has one request in flight at a time, the others queue behind it
// in order. A request's matcher judges every datagram from the endpoints it
// names while it is in flight: a datagram from anywhere else never reaches
// it. Re-sends, how long each try waits, whether it waits for an endpoint
// another request holds, and whether answers to its earlier sends are
// swallowed after it ended are the request's own policies.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/bytes.h"
#include "net/endpoint.h"
#include "rig/core/engine_clock.h"
#include "rig/core/timer_list.h"

namespace varnok::rig {

// A datagram as the core sees it: where it came from, its bytes where they lie.
struct Arrival {
  Endpoint from;
  ByteView bytes;
};

enum class Verdict {
  kNotMine,    // not an answer to this request
  kPart,       // an answer; the request waits for more
  kComplete,   // the answer, or the last of them
  kRefused,    // the device answered no
  kMalformed,  // from the device, but unreadable: counts only if nothing better comes
};

// Says who may answer a request and keeps what it took. One per request.
class AnswerMatcher {
 public:
  virtual ~AnswerMatcher() = default;
  virtual Verdict Judge(const Arrival& arrival) = 0;
  // After the request ended with an answer although it was sent `extraSends`
  // more times: the device may answer those sends yet. Called once.
  virtual void OweLateAnswers(int extraSends) { (void)extraSends; }
  // A datagram from the request's endpoints after it ended: true swallows it
  // as an answer to one of its earlier sends.
  virtual bool SwallowLate(const Arrival& arrival) {
    (void)arrival;
    return false;
  }
};

enum class Ending {
  kComplete,
  kRefused,
  kTimedOut,     // nothing that counts came back in any try
  kMalformed,    // only unreadable datagrams came back
  kBusy,         // another request held one of its endpoints for all its tries
  kUnreachable,  // the system would not send it, or it names no one device
};

struct Ended {
  Ending ending = Ending::kTimedOut;
  std::string detail;  // the errno text of kUnreachable
  AnswerMatcher* matcher = nullptr;
};

struct CoreRequest {
  std::string lane;
  Endpoint to;
  Bytes datagram;  // empty: a pause of its lane, sent nowhere, ended at its time-out
  // Sent as a limited broadcast out of `broadcastInterface` (every
  // interface when empty) instead of to `to.address`; answers still count
  // only from `answerFrom`.
  bool broadcast = false;
  std::string broadcastInterface;
  std::vector<Endpoint> answerFrom;  // empty: `to`
  std::shared_ptr<AnswerMatcher> matcher;
  std::chrono::milliseconds timeout{500};  // per try
  int tries = 3;
  // Waits while another request in flight listens to one of its endpoints,
  // and ends kBusy when that lasts all its tries.
  bool exclusive = false;
  // Keeps its matcher, after it ended with an answer, to swallow the
  // answers to its earlier sends for as long as all its tries last.
  bool swallowLateAnswers = false;
  std::function<void(const Ended&)> done;
};

// A datagram the core wants sent; `id` names it in OnSendFailed.
struct Outgoing {
  std::uint64_t id = 0;
  Endpoint to;
  Bytes datagram;
  bool broadcast = false;
  std::string broadcastInterface;
};

struct CoreOptions {
  // Lanes with a request in flight at once; the others wait their turn.
  std::size_t maxActiveLanes = static_cast<std::size_t>(-1);
};

class ExchangeCore {
 public:
  explicit ExchangeCore(CoreOptions options = {}) : options_(options) {}
  ExchangeCore(const ExchangeCore&) = delete;
  ExchangeCore& operator=(const ExchangeCore&) = delete;

  void Submit(CoreRequest request, Clock::time_point now);
  // True when a request took it (or swallowed it as a late answer); false
  // when it is no request's, for the driver to hand on.
  bool OnDatagram(const Arrival& arrival, Clock::time_point now);
  // Re-sends and time-outs due at `now`; the next deadline, if any.
  std::optional<Clock::time_point> OnTime(Clock::time_point now);
  // The system refused send `id` (`error` is its errno): the request ends
  // kUnreachable unless it has ended or been sent again meanwhile.
  void OnSendFailed(std::uint64_t id, int error, Clock::time_point now);
  // A datagram that waits for no answer of its own (a discovery broadcast,
  // whose replies the driver hands on): sent with the rest.
  void Post(Endpoint to, Bytes datagram, bool broadcast = false,
            std::string broadcastInterface = {});
  std::vector<Outgoing> TakeOutgoing();
  bool HasOutgoing() const { return !outgoing_.empty(); }

  // A timer of the driver's own on the same deadline list (a tick).
  TimerList::Id AddTimer(Clock::time_point due, std::function<void()> fire) {
    return timers_.Add(due, std::move(fire));
  }
  void CancelTimer(TimerList::Id id) { timers_.Cancel(id); }
  std::optional<Clock::time_point> NextDeadline() const { return timers_.Next(); }

  // No request queued or in flight.
  bool Idle() const { return lanes_.empty(); }

 private:
  enum class LaneState { kIdle, kWaiting, kActive };
  struct Lane {
    std::string name;
    std::deque<CoreRequest> queue;       // front() in flight while `inFlight`
    LaneState state = LaneState::kIdle;  // kActive holds one of the slots
    bool inFlight = false;
    bool listening = false;  // front() registered on its endpoints
    bool blocked = false;    // waiting for another request to free an endpoint
    int sends = 0;
    int triesLeft = 0;
    bool sawMalformed = false;
    std::uint64_t lastSend = 0;
    TimerList::Id timer = 0;
  };
  struct Late {
    std::shared_ptr<AnswerMatcher> matcher;
    Clock::time_point until;
  };

  void StartWaiting();
  void StartFront(Lane& lane);
  void SendFront(Lane& lane);
  void Finish(Lane& lane, Ending ending, std::string detail = {});
  void ContinueOrRelease(Lane& lane);
  void Unblock();
  bool Held(const CoreRequest& request) const;
  void Listen(Lane& lane);
  void StopListening(Lane& lane);

  CoreOptions options_;
  Clock::time_point now_{};
  TimerList timers_;
  std::map<std::string, Lane> lanes_;  // stable addresses
  std::unordered_map<Endpoint, std::vector<Lane*>, EndpointHash> listeners_;
  std::unordered_map<Endpoint, Late, EndpointHash> late_;
  std::deque<Lane*> waiting_;  // lanes with work and no slot
  std::vector<Lane*> blocked_;
  std::size_t activeCount_ = 0;
  std::vector<Outgoing> outgoing_;
  std::uint64_t nextSendId_ = 1;
};

}  // namespace varnok::rig
