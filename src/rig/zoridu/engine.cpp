/*
 * Turns requests to nodes into exchanges for the core, and carries datagrams and deadlines between
 * the core, the port and the callers. Enqueue pairs a request with a matcher that judges replies
 * by kind. Arrivals go to the core first, then to the sink for their source, then to the listener.
 * The core only leaves datagrams to be fetched, so Enqueue, BroadcastDiscovery, Deliver and
 * OnTimers all call Flush once the core has done its part.
 */
#include "rig/zoridu/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "jobproto/discovery_frames.h"
#include "net/node_address.h"

namespace varnok::rig {

namespace {

constexpr std::size_t kReceiveBufferBytes = 65536;
// Reads per wake before the timers are looked at again.
constexpr int kMaxReadsPerWake = 256;

// A send that failed for want of buffer space is as good as lost on the
// wire, and the re-send mends it; any other failure will not mend itself.
bool IsLostSend(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR;
}

// Every address and port the request's reply may come from.
std::vector<Endpoint> ReplySources(const Request& request) {
  std::vector<std::uint16_t> ports = {request.port};
  if (request.alsoFromPort != 0) ports.push_back(request.alsoFromPort);
  std::vector<Endpoint> sources;
  for (const Ipv4 address : {request.to, request.replyFrom}) {
    for (const std::uint16_t port : ports) {
      const Endpoint source{address, port};
      // Enqueue sets `replyFrom` to `to` when the caller names none, so the two are often equal.
      // Without this check the same endpoint would be listed twice.
      if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
        sources.push_back(source);
      }
    }
  }
  return sources;
}

// Our nodes' answers by kind: a request is complete when every kind it
// wants has come (or the one that stands for them all), refused by a
// StatusError. After it ended, the answers to its re-sends are counted off
// by kind.
class ReplyKindMatcher final : public AnswerMatcher {
 public:
  explicit ReplyKindMatcher(const Request& request)
      : wants_(request.wants), missing_(request.wants), orInstead_(request.orInstead) {}

  // Each reply strikes one entry off `missing_`. With two kinds wanted, the first to come gives
  // kPart and the other kComplete; a repeat of the first in between is kNotMine. Wanted kinds are
  // looked at before refusal, so a request that wants a StatusError gets it as an answer.
  Verdict Judge(const Arrival& arrival) override {
    const auto kind = ClassifyReply(arrival.bytes);
    if (!kind) return Verdict::kMalformed;
    const auto wanted = std::find(missing_.begin(), missing_.end(), *kind);
    if (wanted != missing_.end()) {
      missing_.erase(wanted);
      Keep(arrival);
      return missing_.empty() ? Verdict::kComplete : Verdict::kPart;
    }
    if (orInstead_ == *kind) {
      Keep(arrival);
      return Verdict::kComplete;
    }
    if (*kind == ReplyKind::kStatusError) return Verdict::kRefused;
    return Verdict::kNotMine;
  }

  // Every re-send may bring a full set of answers, so each possible kind is owed once per extra
  // send: two re-sends make two of each.
  void OweLateAnswers(int extraSends) override {
    for (const ReplyKind kind : wants_) owed_[kind] += extraSends;
    owed_[ReplyKind::kStatusError] += extraSends;
    if (orInstead_) owed_[*orInstead_] += extraSends;
  }

  bool SwallowLate(const Arrival& arrival) override {
    const auto kind = ClassifyReply(arrival.bytes);
    if (!kind) return false;
    const auto count = owed_.find(*kind);
    if (count == owed_.end() || count->second <= 0) return false;
    // One answer can settle several counts. With A and B wanted and one re-send, A, B and
    // StatusError are owed once each; a late refusal clears all three, so an A after it is not
    // swallowed.
    --count->second;
    // A send is answered by its replies or by one refusal (or the reply that
    // stands for them all) in their place.
    const auto take = [this](ReplyKind taken) {
      int& left = owed_[taken];
      if (left > 0) --left;
    };
    std::vector<ReplyKind> standIns = {ReplyKind::kStatusError};
    if (orInstead_) standIns.push_back(*orInstead_);
    if (std::find(standIns.begin(), standIns.end(), *kind) != standIns.end()) {
      for (const ReplyKind wanted : wants_) {
        if (wanted != *kind) take(wanted);
      }
      for (const ReplyKind other : standIns) {
        if (other != *kind) take(other);
      }
    } else if (!wants_.empty() && *kind == wants_.front()) {
      for (const ReplyKind other : standIns) take(other);
    }
    return true;
  }

  std::vector<Datagram> TakeReplies() { return std::move(replies_); }

 private:
  void Keep(const Arrival& arrival) {
    // The arrival is only a view, and OnReadable reuses its buffer for the next datagram, so the
    // bytes are copied.
    replies_.push_back(Datagram{Bytes(arrival.bytes.begin(), arrival.bytes.end()),
                                arrival.from.address, arrival.from.port});
  }

  std::vector<ReplyKind> wants_;
  std::vector<ReplyKind> missing_;
  std::optional<ReplyKind> orInstead_;
  std::vector<Datagram> replies_;
  std::map<ReplyKind, int> owed_;
};

Failure FailureOf(Ending ending) {
  switch (ending) {
    case Ending::kComplete:
      return Failure::kNone;
    case Ending::kRefused:
      return Failure::kRefused;
    case Ending::kTimedOut:
      return Failure::kTimedOut;
    case Ending::kMalformed:
      return Failure::kMalformed;
    case Ending::kBusy:
      return Failure::kBusy;
    case Ending::kUnreachable:
      return Failure::kUnreachable;
  }
  return Failure::kTimedOut;
}

}  // namespace

// The first reply of that kind, or null. The pointer leads into `replies` and lasts no longer than
// they do.
const Datagram* Outcome::Find(ReplyKind kind) const {
  for (const Datagram& reply : replies) {
    if (ClassifyReply(reply.bytes) == kind) return &reply;
  }
  return nullptr;
}

std::string OutcomeText(const Outcome& outcome) {
  switch (outcome.failure) {
    case Failure::kNone:
      // An Outcome still at its defaults has kNone without being complete.
      return outcome.complete ? "ok" : "no answer";
    case Failure::kRefused:
      return "refused";
    case Failure::kTimedOut:
      return "no answer";
    case Failure::kMalformed:
      return "malformed reply";
    case Failure::kBusy:
      return "address busy";
    case Failure::kUnreachable:
      return "unreachable (" + outcome.detail + ")";
  }
  return "?";
}

Engine::Engine(DatagramPort& port, EngineClock& clock, EngineOptions options)
    : port_(port),
      clock_(clock),
      options_(std::move(options)),
      core_(CoreOptions{options_.maxActiveNodes}),
      driver_(clock) {
  receiveBuffer_.resize(kReceiveBufferBytes);
  // Both lambdas hold `this`, so the engine must stay where it was built.
  driver_.Drive([this] { return NextWake(); }, [this] { OnTimers(); });
}

void Engine::Enqueue(Ipv4 node, Request request, Done done) {
  // Has to come before ReplySources, which would otherwise list address 0 as a source.
  if (request.replyFrom == 0) request.replyFrom = request.to;
  auto matcher = std::make_shared<ReplyKindMatcher>(request);
  CoreRequest exchange;
  exchange.lane = std::to_string(node);
  exchange.to = Endpoint{request.to, request.port};
  exchange.broadcast = request.broadcast;
  exchange.broadcastInterface = options_.broadcastInterface;
  exchange.answerFrom = ReplySources(request);
  exchange.datagram = std::move(request.datagram);
  exchange.matcher = matcher;
  exchange.timeout = options_.timeout;
  exchange.tries = options_.tries;
  exchange.exclusive = true;
  exchange.swallowLateAnswers = true;
  // The callback shares the matcher with the exchange, so the replies kept so far can be handed
  // over however the request ended.
  exchange.done = [matcher, done = std::move(done)](const Ended& ended) {
    Outcome outcome;
    outcome.failure = FailureOf(ended.ending);
    outcome.complete = outcome.failure == Failure::kNone;
    outcome.detail = ended.detail;
    outcome.replies = matcher->TakeReplies();
    if (done) done(outcome);
  };
  core_.Submit(std::move(exchange), clock_.Now());
  // A send that fails here can end the request, so `done` may run before Enqueue returns.
  Flush();
}

void Engine::Flush() {
  // Sends made by the callbacks of a failed send go out in this same loop.
  if (flushing_) return;
  flushing_ = true;
  while (core_.HasOutgoing()) {
    for (const Outgoing& out : core_.TakeOutgoing()) {
      if (out.broadcast) {
        port_.SendLimitedBroadcast(out.datagram, out.to.port, out.broadcastInterface);
      } else if (const int error = port_.SendTo(out.datagram, out.to.address, out.to.port);
                 error != 0 && !IsLostSend(error)) {
        core_.OnSendFailed(out.id, error, clock_.Now());
      }
    }
  }
  flushing_ = false;
}

void Engine::SetSourceSink(Ipv4 source, std::uint16_t port, Sink sink) {
  if (sink) {
    sinks_[Endpoint{source, port}] = std::move(sink);
  } else {
    sinks_.erase(Endpoint{source, port});
  }
}

void Engine::SetTick(std::chrono::milliseconds period, std::function<void()> tick) {
  core_.CancelTimer(tickTimer_);
  tickTimer_ = 0;
  tickPeriod_ = period;
  tick_ = std::move(tick);
  if (tick_) ScheduleTick(clock_.Now() + period);
}

void Engine::ScheduleTick(Clock::time_point due) {
  tickTimer_ = core_.AddTimer(due, [this, due] {
    // The next tick is counted from the due time, not from the wake, so small delays do not add
    // up. With a period of 40 and a tick due at 100, a wake at 105 gives 140; a wake at 150 gives
    // 190, and the missed tick is dropped.
    const auto now = clock_.Now();
    auto next = due + tickPeriod_;
    if (next <= now) next = now + tickPeriod_;
    // Scheduled before the tick runs, so that a tick which calls SetTick finds this timer and
    // cancels it. The other way round, a stopped tick would start again.
    ScheduleTick(next);
    // A copy: the tick may replace itself.
    const std::function<void()> tick = tick_;
    tick();
  });
}

void Engine::WatchReadable(int fd, std::function<void()> onReadable) {
  // One extra descriptor is watched at a time. The port's own is left alone, since WaitOnce looks
  // after it.
  if (watchedFd_ >= 0 && watchedFd_ != portFd_) driver_.Watch(watchedFd_, nullptr);
  watchedFd_ = fd;
  driver_.Watch(fd, std::move(onReadable));
}

// Posted without a matcher, so no request waits for the replies; they reach a sink or the
// listener.
void Engine::BroadcastDiscovery(std::uint16_t nodePort) {
  core_.Post(Endpoint{0, nodePort}, BuildDiscoverRequest(), true, options_.broadcastInterface);
  Flush();
}

bool Engine::Idle() const { return core_.Idle(); }

void Engine::OnReadable() {
  // The limit keeps a steady stream of datagrams from holding up deadlines and re-sends.
  for (int n = 0; n < kMaxReadsPerWake; ++n) {
    DatagramView datagram;
    const auto received =
        port_.Receive(receiveBuffer_, &datagram.senderAddress, &datagram.senderPort);
    if (!received) return;
    datagram.bytes = ByteView(receiveBuffer_.data(), *received);
    Deliver(datagram);
  }
}

void Engine::OnTimers() {
  core_.OnTime(clock_.Now());
  Flush();
}

std::optional<Clock::time_point> Engine::NextWake() const { return core_.NextDeadline(); }

bool Engine::Deliver(const DatagramView& datagram) {
  const Arrival arrival{Endpoint{datagram.senderAddress, datagram.senderPort}, datagram.bytes};
  // The core has first claim; sinks and the listener see only what it declines.
  const bool taken = core_.OnDatagram(arrival, clock_.Now()) || Unclaimed(datagram);
  Flush();
  return taken;
}

bool Engine::Unclaimed(const DatagramView& datagram) {
  const auto sink = sinks_.find(Endpoint{datagram.senderAddress, datagram.senderPort});
  if (sink != sinks_.end()) {
    // A copy: the sink may remove itself.
    const Sink deliver = sink->second;
    deliver(datagram);
    // A sink's datagram counts as taken whatever the sink does with it, while the listener decides
    // for itself.
    return true;
  }
  // A copy: the listener may replace itself.
  const Listener listener = listener_;
  return listener && listener(datagram);
}

void Engine::Run(std::optional<Clock::time_point> until) {
  while (!Idle() || (until && clock_.Now() < *until)) WaitOnce(until);
}

void Engine::RunUntil(Clock::time_point until) {
  while (clock_.Now() < until) WaitOnce(until);
}

// `busy` is asked again only after a wake, and the wait has no deadline of its own. What ends it
// should therefore come with a datagram, a timer or the watched descriptor.
void Engine::RunWhile(const std::function<bool()>& busy) {
  while (busy() || !Idle()) WaitOnce(std::nullopt);
}

void Engine::RunUntilIdleOr(const std::function<bool()>& stop) {
  while (!Idle() && !stop()) WaitOnce(std::nullopt);
}

void Engine::WaitOnce(std::optional<Clock::time_point> until) {
  // The port may be opened (or opened again) after the engine was made.
  if (const int fd = port_.ReadableFd(); fd != portFd_) {
    if (portFd_ >= 0) driver_.Watch(portFd_, nullptr);
    portFd_ = fd;
    driver_.Watch(fd, [this] { OnReadable(); });
  }
  driver_.WaitOnce(until);
}

}  // namespace varnok::rig
