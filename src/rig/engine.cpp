/*
 * Drives request and reply exchanges with many nodes from a single poll loop. Enqueue puts a
 * request on its node's session, StartWaiting hands out the limited slots, and StartFront sends
 * the front request and enters the session in bySource_, where Dispatch looks up the sender of a
 * reply. Finish ends a request, and ContinueOrRelease starts the next one or passes the slot on.
 * Callbacks run inside these steps, so state is brought up to date before each of them is called.
 */
#include "rig/engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "jobproto/discovery_frames.h"
#include "net/limited_broadcast.h"
#include "net/node_address.h"

namespace varnok::rig {

namespace {

// Above the largest UDP payload IPv4 can carry, 65507 bytes, so no datagram is cut.
constexpr std::size_t kReceiveBufferBytes = 65536;
// Reads per wake before the deadlines are looked at again.
constexpr int kMaxReadsPerWake = 256;

}  // namespace

// Gives the first match. The pointer leads into replies, and the outcome Finish hands to a
// callback is a local, so a callback must copy what it wants to keep.
const Datagram* Outcome::Find(ReplyKind kind) const {
  for (const Datagram& reply : replies) {
    if (ClassifyReply(reply.bytes) == kind) return &reply;
  }
  return nullptr;
}

Engine::Engine(UdpEndpoint& endpoint, EngineOptions options)
    : endpoint_(endpoint), options_(std::move(options)) {
  receiveBuffer_.resize(kReceiveBufferBytes);
}

void Engine::Enqueue(Ipv4 node, Request request, Done done) {
  if (request.replyFrom == 0) request.replyFrom = request.to;
  Session& session = sessions_[node];
  session.node = node;
  session.queue.push_back(Pending{std::move(request), std::move(done)});
  // Only an idle session joins waiting_, so none is in it twice; a waiting or active one just gets
  // a longer queue. StartWaiting may refuse the request at once, so done can run before Enqueue
  // returns.
  if (session.state == Session::State::kIdle) {
    session.state = Session::State::kWaiting;
    waiting_.push_back(&session);
    StartWaiting();
  }
}

void Engine::SetSourceSink(Ipv4 source, Listener sink) {
  if (sink) {
    sinks_[source] = std::move(sink);
  } else {
    sinks_.erase(source);
  }
}

void Engine::SetTick(std::chrono::milliseconds period, std::function<void()> tick) {
  tickPeriod_ = period;
  tick_ = std::move(tick);
  nextTick_ = Clock::now() + period;
}

void Engine::WatchReadable(int fd, std::function<void()> onReadable) {
  watchedFd_ = fd;
  onWatchedReadable_ = std::move(onReadable);
}

void Engine::BroadcastDiscovery(std::uint16_t nodePort) {
  SendLimitedBroadcast(endpoint_, BuildDiscoverRequest(), nodePort, options_.broadcastInterface);
}

void Engine::StartWaiting() {
  // StartFront can run callbacks that come back into this method. The session has left waiting_
  // and its slot is counted by then, so the inner call cannot start it again or exceed the limit.
  while (activeCount_ < options_.maxActiveNodes && !waiting_.empty()) {
    Session* session = waiting_.front();
    waiting_.pop_front();
    ++activeCount_;
    session->state = Session::State::kActive;
    StartFront(*session);
  }
}

void Engine::StartFront(Session& session) {
  // Requests that cannot be sent end here; the session moves on to the next.
  while (!session.queue.empty()) {
    const Request& request = session.queue.front().request;
    // bySource_ holds one session per reply address. A request that expects an address already
    // awaited by another session is therefore ended here, not postponed.
    if (IsUnicast(request.to) && IsUnicast(request.replyFrom) &&
        !bySource_.contains(request.replyFrom)) {
      break;
    }
    // Taken off the queue before its callback runs, as the callback may queue more on this
    // session; the loop then looks at those too.
    Pending refused = std::move(session.queue.front());
    session.queue.pop_front();
    if (refused.done) refused.done(Outcome{});
  }
  if (session.queue.empty()) {
    ContinueOrRelease(session);
    return;
  }
  const Request& request = session.queue.front().request;
  // The first send counts as a try: the default of 3 leaves two re-sends, and at 500 ms each a
  // silent node is given up after about 1500 ms.
  session.triesLeft = options_.tries - 1;
  session.missing = request.wants;
  session.outcome = Outcome{};
  session.deadline = Clock::now() + options_.timeout;
  bySource_[request.replyFrom] = &session;
  Send(request);
}

void Engine::Send(const Request& request) {
  endpoint_.SendTo(request.datagram, request.to, request.port);
}

void Engine::Finish(Session& session) {
  Pending finished = std::move(session.queue.front());
  session.queue.pop_front();
  // Freed before the callback, so that a request queued there may expect the same reply address
  // without being refused.
  bySource_.erase(finished.request.replyFrom);
  // Moved out because the next StartFront resets the session's outcome.
  const Outcome outcome = std::move(session.outcome);
  // The callback may queue more on this session (which keeps its slot) or
  // on others.
  if (finished.done) finished.done(outcome);
  ContinueOrRelease(session);
}

void Engine::ContinueOrRelease(Session& session) {
  // The slot stays with the session while it has work. StartFront also comes here when it has
  // refused everything in the queue, and then the slot is released.
  if (!session.queue.empty()) {
    StartFront(session);
    return;
  }
  session.state = Session::State::kIdle;
  --activeCount_;
  StartWaiting();
}

void Engine::Run(std::optional<Clock::time_point> until) { Loop(until, true); }

void Engine::RunUntil(Clock::time_point until) { Loop(until, false); }

// With no tick and no deadline pending, the wait has no time limit. A change in busy is then seen
// only after the socket or the watched descriptor wakes the loop.
void Engine::RunWhile(const std::function<bool()>& busy) {
  while (busy() || !Idle()) WaitOnce(std::nullopt);
}

void Engine::Loop(std::optional<Clock::time_point> until, bool stopWhenIdle) {
  for (;;) {
    const auto now = Clock::now();
    // With no limit the time counts as up at once, so Run returns as soon as the engine is idle.
    // RunUntil ignores idleness and looks at the clock alone.
    const bool timeUp = !until || now >= *until;
    if (stopWhenIdle ? (Idle() && timeUp) : (until && now >= *until)) return;
    WaitOnce(until);
  }
}

void Engine::WaitOnce(std::optional<Clock::time_point> until) {
  pollfd fds[2] = {{endpoint_.fd(), POLLIN, 0}, {watchedFd_, POLLIN, 0}};
  const nfds_t count = watchedFd_ >= 0 ? 2 : 1;
  const int ready = ::poll(fds, count, PollTimeoutMs(until));
  // Any bit counts, not just POLLIN: an error can be reported alone, and the read takes it off the
  // socket. Reading before ExpireDeadlines lets a reply taken in this wake beat its own deadline.
  if (ready > 0 && fds[0].revents != 0) ReceiveAll();
  if (ready > 0 && count == 2 && fds[1].revents != 0 && onWatchedReadable_) onWatchedReadable_();
  // Read again, because the callbacks above may have taken a while.
  const auto now = Clock::now();
  ExpireDeadlines(now);
  RunTick(now);
}

void Engine::RunTick(Clock::time_point now) {
  if (!tick_ || now < nextTick_) return;
  nextTick_ += tickPeriod_;
  // With a 100 ms period, a tick due at 200 but run at 350 would next be due at 300, already past,
  // so it moves to 450 and the missed ones are dropped.
  if (nextTick_ <= now) nextTick_ = now + tickPeriod_;
  tick_();
}

int Engine::PollTimeoutMs(std::optional<Clock::time_point> until) const {
  std::optional<Clock::time_point> next = until;
  if (tick_ && (!next || nextTick_ < *next)) next = nextTick_;
  for (const auto& [source, session] : bySource_) {
    if (!next || session->deadline < *next) next = session->deadline;
  }
  // A negative timeout makes poll wait without limit.
  if (!next) return -1;
  // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the deadline. A deadline
  // already past is raised to 0 below, as a negative value would mean no limit.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

void Engine::ReceiveAll() {
  // What the cap leaves unread keeps the socket readable, so the next poll returns at once.
  for (int n = 0; n < kMaxReadsPerWake; ++n) {
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received =
        ::recvfrom(endpoint_.fd(), receiveBuffer_.data(), receiveBuffer_.size(), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) return;  // drained, or an error the next poll shows again
    Datagram datagram;
    datagram.bytes.assign(receiveBuffer_.begin(), receiveBuffer_.begin() + received);
    datagram.senderAddress = ntohl(sender.sin_addr.s_addr);
    datagram.senderPort = ntohs(sender.sin_port);
    Dispatch(datagram);
  }
}

void Engine::Dispatch(const Datagram& datagram) {
  const auto found = bySource_.find(datagram.senderAddress);
  const auto kind = ClassifyReply(datagram.bytes);
  if (found == bySource_.end() || !kind) {
    Unclaimed(datagram);
    return;
  }
  Session& session = *found->second;
  // Each reply strikes out one entry, so a repeat of a kind already struck out is not stored a
  // second time.
  const auto wanted = std::find(session.missing.begin(), session.missing.end(), *kind);
  if (wanted != session.missing.end()) {
    session.missing.erase(wanted);
    session.outcome.replies.push_back(datagram);
    if (session.missing.empty()) {
      session.outcome.complete = true;
      // Finish may already have started the session's next request, so nothing here may touch the
      // session afterwards.
      Finish(session);
    }
    return;
  }
  // A refusal ends a command that waits for the node's acknowledgement.
  const auto& wants = session.queue.front().request.wants;
  // The search is in wants, not missing, so a refusal still counts when the acknowledgement has
  // come and other replies are outstanding.
  if (*kind == ReplyKind::kStatusError &&
      std::find(wants.begin(), wants.end(), ReplyKind::kStatusOk) != wants.end()) {
    session.outcome.rejected = true;
    Finish(session);
    return;
  }
  Unclaimed(datagram);
}

void Engine::Unclaimed(const Datagram& datagram) {
  const auto sink = sinks_.find(datagram.senderAddress);
  if (sink != sinks_.end()) {
    // A copy: the sink may remove itself.
    const Listener deliver = sink->second;
    deliver(datagram);
    return;
  }
  if (listener_) listener_(datagram);
}

void Engine::ExpireDeadlines(Clock::time_point now) {
  // Collected first, because Finish erases from bySource_ and may add to it, which would upset the
  // loop over it.
  std::vector<Session*> expired;
  for (const auto& [source, session] : bySource_) {
    if (session->deadline <= now) expired.push_back(session);
  }
  for (Session* session : expired) {
    if (session->triesLeft > 0) {
      --session->triesLeft;
      // Counted from now, so a late wake still gives the re-send its full timeout. Replies already
      // stored stay, and only the missing kinds are awaited.
      session->deadline = now + options_.timeout;
      Send(session->queue.front().request);
    } else {
      // Out of tries: the callback gets complete as false, with whatever replies did arrive.
      Finish(*session);
    }
  }
}

}  // namespace varnok::rig
