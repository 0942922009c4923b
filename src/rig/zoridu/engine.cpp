#include "rig/zoridu/engine.h"

#include <poll.h>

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

std::uint64_t SourceKey(Ipv4 address, std::uint16_t port) {
  return (std::uint64_t{address} << 16) | port;
}

// A send that failed for want of buffer space is as good as lost on the
// wire, and the re-send mends it; any other failure will not mend itself.
bool IsLostSend(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR;
}

// Every address and port the request's reply may come from.
std::vector<std::uint64_t> ReplyKeys(const Request& request) {
  std::vector<std::uint16_t> ports = {request.port};
  if (request.alsoFromPort != 0) ports.push_back(request.alsoFromPort);
  std::vector<std::uint64_t> keys;
  for (const Ipv4 address : {request.to, request.replyFrom}) {
    for (const std::uint16_t port : ports) {
      const std::uint64_t key = SourceKey(address, port);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
  }
  return keys;
}

}  // namespace

const Datagram* Outcome::Find(ReplyKind kind) const {
  for (const Datagram& reply : replies) {
    if (ClassifyReply(reply.bytes) == kind) return &reply;
  }
  return nullptr;
}

std::string OutcomeText(const Outcome& outcome) {
  switch (outcome.failure) {
    case Failure::kNone:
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
    : port_(port), clock_(clock), options_(std::move(options)) {
  receiveBuffer_.resize(kReceiveBufferBytes);
}

void Engine::Enqueue(Ipv4 node, Request request, Done done) {
  if (request.replyFrom == 0) request.replyFrom = request.to;
  Session& session = sessions_[node];
  session.node = node;
  session.queue.push_back(Pending{std::move(request), std::move(done)});
  if (session.state == SessionState::kIdle) {
    session.state = SessionState::kWaiting;
    waiting_.push_back(&session);
    StartWaiting();
  }
}

void Engine::SetSourceSink(Ipv4 source, std::uint16_t port, Listener sink) {
  if (sink) {
    sinks_[SourceKey(source, port)] = std::move(sink);
  } else {
    sinks_.erase(SourceKey(source, port));
  }
}

void Engine::SetTick(std::chrono::milliseconds period, std::function<void()> tick) {
  timers_.Cancel(tickTimer_);
  tickTimer_ = 0;
  tickPeriod_ = period;
  tick_ = std::move(tick);
  if (tick_) ScheduleTick(clock_.Now() + period);
}

void Engine::ScheduleTick(Clock::time_point due) {
  tickTimer_ = timers_.Add(due, [this, due] {
    const auto now = clock_.Now();
    auto next = due + tickPeriod_;
    if (next <= now) next = now + tickPeriod_;
    ScheduleTick(next);
    // A copy: the tick may replace itself.
    const std::function<void()> tick = tick_;
    tick();
  });
}

void Engine::WatchReadable(int fd, std::function<void()> onReadable) {
  watchedFd_ = fd;
  onWatchedReadable_ = std::move(onReadable);
}

void Engine::BroadcastDiscovery(std::uint16_t nodePort) {
  port_.SendLimitedBroadcast(BuildDiscoverRequest(), nodePort, options_.broadcastInterface);
}

void Engine::StartWaiting() {
  while (activeCount_ < options_.maxActiveNodes && !waiting_.empty()) {
    Session* session = waiting_.front();
    waiting_.pop_front();
    ++activeCount_;
    session->state = SessionState::kActive;
    StartFront(*session);
  }
}

void Engine::StartFront(Session& session) {
  // Requests that cannot be sent end here; the session moves on to the next.
  while (!session.queue.empty()) {
    const Request& request = session.queue.front().request;
    if (IsUnicast(request.to) && IsUnicast(request.replyFrom)) break;
    Pending refused = std::move(session.queue.front());
    session.queue.pop_front();
    Outcome outcome;
    outcome.failure = Failure::kUnreachable;
    outcome.detail = "not the address of one node";
    if (refused.done) refused.done(outcome);
  }
  if (session.queue.empty()) {
    ContinueOrRelease(session);
    return;
  }
  const Request& request = session.queue.front().request;
  std::vector<std::uint64_t> keys = ReplyKeys(request);
  const bool busy = std::any_of(keys.begin(), keys.end(),
                                [this](std::uint64_t key) { return bySource_.contains(key); });
  if (busy) {
    // Another node's request waits for a reply from the same place: this
    // one waits its turn rather than take that reply for its own.
    if (!session.blocked) {
      session.blocked = true;
      blocked_.push_back(&session);
      session.timer =
          timers_.Add(clock_.Now() + options_.timeout * options_.tries, [this, &session] {
            session.timer = 0;
            std::erase(blocked_, &session);
            session.blocked = false;
            Finish(session, Failure::kBusy);
          });
    }
    return;
  }
  session.keys = std::move(keys);
  for (const std::uint64_t key : session.keys) bySource_[key] = &session;
  session.sends = 0;
  session.triesLeft = options_.tries;
  session.sawMalformed = false;
  session.missing = request.wants;
  session.outcome = Outcome{};
  SendFront(session);
}

void Engine::SendFront(Session& session) {
  const Request& request = session.queue.front().request;
  --session.triesLeft;
  ++session.sends;
  if (request.broadcast) {
    port_.SendLimitedBroadcast(request.datagram, request.port, options_.broadcastInterface);
  } else if (const int error = port_.SendTo(request.datagram, request.to, request.port);
             error != 0 && !IsLostSend(error)) {
    --session.sends;  // it never left
    session.outcome.detail = std::strerror(error);
    Finish(session, Failure::kUnreachable);
    return;
  }
  session.timer = timers_.Add(clock_.Now() + options_.timeout, [this, &session] {
    session.timer = 0;
    OnDeadline(session);
  });
}

void Engine::OnDeadline(Session& session) {
  if (session.triesLeft > 0) {
    SendFront(session);
    return;
  }
  Finish(session, session.sawMalformed ? Failure::kMalformed : Failure::kTimedOut);
}

void Engine::Finish(Session& session, Failure failure) {
  timers_.Cancel(session.timer);
  session.timer = 0;
  Pending finished = std::move(session.queue.front());
  session.queue.pop_front();
  // A node that answered one of several sends may answer the others yet:
  // those answers are owed to this request and must not complete the next
  // one from the same place. (A node that answered none is more likely gone
  // than slow; its next request is not made to wait for ghosts.)
  const bool answered = failure == Failure::kNone || failure == Failure::kRefused;
  const int owed = answered ? session.sends - 1 : 0;
  for (const std::uint64_t key : session.keys) {
    bySource_.erase(key);
    if (owed <= 0) continue;
    Owed& entry = owed_[key];
    entry.until = clock_.Now() + options_.timeout * options_.tries;
    entry.wants = finished.request.wants;
    entry.orInstead = finished.request.orInstead;
    for (const ReplyKind kind : finished.request.wants) entry.counts[kind] += owed;
    entry.counts[ReplyKind::kStatusError] += owed;
    if (entry.orInstead) entry.counts[*entry.orInstead] += owed;
  }
  session.keys.clear();
  session.sends = 0;
  Outcome outcome = std::move(session.outcome);
  session.outcome = Outcome{};
  outcome.failure = failure;
  outcome.complete = failure == Failure::kNone;
  // The callback may queue more on this session (which keeps its slot) or
  // on others.
  if (finished.done) finished.done(outcome);
  Unblock();
  ContinueOrRelease(session);
}

void Engine::Unblock() {
  for (std::size_t i = 0; i < blocked_.size();) {
    Session& session = *blocked_[i];
    const std::vector<std::uint64_t> keys = ReplyKeys(session.queue.front().request);
    const bool free = std::none_of(keys.begin(), keys.end(),
                                   [this](std::uint64_t key) { return bySource_.contains(key); });
    if (!free) {
      ++i;
      continue;
    }
    blocked_.erase(blocked_.begin() + static_cast<std::ptrdiff_t>(i));
    session.blocked = false;
    timers_.Cancel(session.timer);
    session.timer = 0;
    StartFront(session);
    i = 0;  // starting it may have ended others
  }
}

void Engine::ContinueOrRelease(Session& session) {
  if (session.blocked || !session.keys.empty()) return;  // started again by the callback
  if (!session.queue.empty()) {
    StartFront(session);
    return;
  }
  session.state = SessionState::kIdle;
  --activeCount_;
  StartWaiting();
}

void Engine::OnReadable() {
  for (int n = 0; n < kMaxReadsPerWake; ++n) {
    DatagramView datagram;
    const auto received =
        port_.Receive(receiveBuffer_, &datagram.senderAddress, &datagram.senderPort);
    if (!received) return;
    datagram.bytes = ByteView(receiveBuffer_.data(), *received);
    Dispatch(datagram);
  }
}

void Engine::OnTimers() { timers_.FireDue(clock_.Now()); }

std::optional<Clock::time_point> Engine::NextWake() const { return timers_.Next(); }

bool Engine::SwallowOwed(std::uint64_t key, ReplyKind kind) {
  const auto found = owed_.find(key);
  if (found == owed_.end()) return false;
  if (found->second.until <= clock_.Now()) {
    owed_.erase(found);
    return false;
  }
  Owed& owed = found->second;
  const auto count = owed.counts.find(kind);
  if (count == owed.counts.end() || count->second <= 0) return false;
  --count->second;
  // A send is answered by its replies or by one refusal (or the reply that
  // stands for them all) in their place.
  const auto take = [&owed](ReplyKind taken) {
    int& left = owed.counts[taken];
    if (left > 0) --left;
  };
  std::vector<ReplyKind> standIns = {ReplyKind::kStatusError};
  if (owed.orInstead) standIns.push_back(*owed.orInstead);
  if (std::find(standIns.begin(), standIns.end(), kind) != standIns.end()) {
    for (const ReplyKind wanted : owed.wants) {
      if (wanted != kind) take(wanted);
    }
    for (const ReplyKind other : standIns) {
      if (other != kind) take(other);
    }
  } else if (!owed.wants.empty() && kind == owed.wants.front()) {
    for (const ReplyKind other : standIns) take(other);
  }
  return true;
}

void Engine::Dispatch(const DatagramView& datagram) {
  const std::uint64_t key = SourceKey(datagram.senderAddress, datagram.senderPort);
  const auto found = bySource_.find(key);
  // A source nobody waits for costs this look and nothing more.
  if (found == bySource_.end() && !owed_.contains(key)) {
    Unclaimed(key, datagram);
    return;
  }
  const auto kind = ClassifyReply(datagram.bytes);
  if (kind && SwallowOwed(key, *kind)) return;
  if (found == bySource_.end()) {
    Unclaimed(key, datagram);
    return;
  }
  Session& session = *found->second;
  if (!kind) {
    session.sawMalformed = true;
    Unclaimed(key, datagram);
    return;
  }
  const auto wanted = std::find(session.missing.begin(), session.missing.end(), *kind);
  if (wanted != session.missing.end()) {
    session.missing.erase(wanted);
    session.outcome.replies.push_back(Datagram{Bytes(datagram.bytes.begin(), datagram.bytes.end()),
                                               datagram.senderAddress, datagram.senderPort});
    if (session.missing.empty()) Finish(session, Failure::kNone);
    return;
  }
  if (session.queue.front().request.orInstead == *kind) {
    session.outcome.replies.push_back(Datagram{Bytes(datagram.bytes.begin(), datagram.bytes.end()),
                                               datagram.senderAddress, datagram.senderPort});
    Finish(session, Failure::kNone);
    return;
  }
  if (*kind == ReplyKind::kStatusError) {
    Finish(session, Failure::kRefused);
    return;
  }
  Unclaimed(key, datagram);
}

void Engine::Unclaimed(std::uint64_t key, const DatagramView& datagram) {
  const auto sink = sinks_.find(key);
  if (sink != sinks_.end()) {
    // A copy: the sink may remove itself.
    const Listener deliver = sink->second;
    deliver(datagram);
    return;
  }
  if (listener_) listener_(datagram);
}

void Engine::Run(std::optional<Clock::time_point> until) {
  while (!Idle() || (until && clock_.Now() < *until)) WaitOnce(until);
}

void Engine::RunUntil(Clock::time_point until) {
  while (clock_.Now() < until) WaitOnce(until);
}

void Engine::RunWhile(const std::function<bool()>& busy) {
  while (busy() || !Idle()) WaitOnce(std::nullopt);
}

void Engine::RunUntilIdleOr(const std::function<bool()>& stop) {
  while (!Idle() && !stop()) WaitOnce(std::nullopt);
}

void Engine::WaitOnce(std::optional<Clock::time_point> until) {
  std::optional<Clock::time_point> wake = NextWake();
  if (until && (!wake || *until < *wake)) wake = until;
  int timeoutMs = -1;
  if (wake) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - clock_.Now());
    timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
  }
  pollfd fds[2] = {{port_.ReadableFd(), POLLIN, 0}, {watchedFd_, POLLIN, 0}};
  // A negative descriptor is not polled; with neither and no time-out the
  // call would never return, so it does not wait at all.
  if (fds[0].fd < 0 && fds[1].fd < 0 && timeoutMs < 0) timeoutMs = 0;
  const int ready = ::poll(fds, 2, timeoutMs);
  if (ready > 0 && fds[0].revents != 0) OnReadable();
  if (ready > 0 && fds[1].revents != 0 && onWatchedReadable_) onWatchedReadable_();
  OnTimers();
}

}  // namespace varnok::rig
