// The command-line tool's event engine: one socket, one poll loop, no
// receiver thread and no pacing. Each node has a session keyed by its
// address, holding its requests in order; one request per node is in flight
// at a time, with its own deadline and re-sends, and a reply counts only when
// it comes from the address that request expects. Many sessions run at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/bytes.h"
#include "net/datagram.h"
#include "net/udp_endpoint.h"
#include "rig/reply_kind.h"

namespace varnok::rig {

using Clock = std::chrono::steady_clock;

struct EngineOptions {
  std::chrono::milliseconds timeout{500};  // per try
  int tries = 3;
  std::size_t maxActiveNodes = 128;  // sessions with a request in flight
  std::string broadcastInterface;    // where discovery goes out; empty: every interface
};

struct Request {
  Ipv4 to = 0;
  std::uint16_t port = 0;
  Bytes datagram;
  std::vector<ReplyKind> wants;  // all of them complete the request
  Ipv4 replyFrom = 0;            // 0: the address it is sent to
  std::string what;              // for messages, e.g. "settings request"
};

struct Outcome {
  bool complete = false;
  bool rejected = false;          // the node answered StatusError
  std::vector<Datagram> replies;  // what arrived, complete or not
  const Datagram* Find(ReplyKind kind) const;
};

class Engine {
 public:
  using Done = std::function<void(const Outcome&)>;
  using Listener = std::function<void(const Datagram&)>;

  Engine(UdpEndpoint& endpoint, EngineOptions options);

  // Queues a request on the session of `node` (the node's present address).
  // A request to an address that is not unicast is never sent: it ends at
  // once, incomplete.
  void Enqueue(Ipv4 node, Request request, Done done);

  // The one broadcast the tool makes: the discovery request.
  void BroadcastDiscovery(std::uint16_t nodePort);

  // Receives every datagram that no request claims (discovery replies).
  void SetListener(Listener listener) { listener_ = std::move(listener); }
  // Receives, instead of the listener, what no request claims from `source`
  // (an upload hears its own node this way). An empty sink removes it.
  void SetSourceSink(Ipv4 source, Listener sink);

  // Calls `tick` every `period` of the monotonic clock while the engine runs
  // (at most once per wake, so a late loop stretches time, never bunches it).
  void SetTick(std::chrono::milliseconds period, std::function<void()> tick);
  // Calls `onReadable` when `fd` can be read (a signal's self-pipe, say).
  void WatchReadable(int fd, std::function<void()> onReadable);

  // Runs until no request is queued or in flight and `until` (if given)
  // has passed.
  void Run(std::optional<Clock::time_point> until = std::nullopt);
  // Runs until `until`, whatever is queued.
  void RunUntil(Clock::time_point until);
  // Runs while `busy` holds or a request is queued or in flight.
  void RunWhile(const std::function<bool()>& busy);

  bool Idle() const { return activeCount_ == 0 && waiting_.empty(); }

 private:
  struct Pending {
    Request request;
    Done done;
  };
  struct Session {
    Ipv4 node = 0;
    std::deque<Pending> queue;
    // kActive holds one of the slots; queue.front() is in flight while it is
    // in bySource_.
    enum class State { kIdle, kWaiting, kActive } state = State::kIdle;
    int triesLeft = 0;
    Clock::time_point deadline;
    std::vector<ReplyKind> missing;
    Outcome outcome;
  };

  void Loop(std::optional<Clock::time_point> until, bool stopWhenIdle);
  void WaitOnce(std::optional<Clock::time_point> until);
  void Unclaimed(const Datagram& datagram);
  void RunTick(Clock::time_point now);
  void StartWaiting();
  void StartFront(Session& session);
  void Send(const Request& request);
  void Finish(Session& session);
  void ContinueOrRelease(Session& session);
  void ReceiveAll();
  void Dispatch(const Datagram& datagram);
  void ExpireDeadlines(Clock::time_point now);
  int PollTimeoutMs(std::optional<Clock::time_point> until) const;

  UdpEndpoint& endpoint_;
  EngineOptions options_;
  Listener listener_;
  std::unordered_map<Ipv4, Listener> sinks_;
  std::chrono::milliseconds tickPeriod_{0};
  std::function<void()> tick_;
  Clock::time_point nextTick_;
  int watchedFd_ = -1;
  std::function<void()> onWatchedReadable_;
  std::map<Ipv4, Session> sessions_;             // stable addresses
  std::unordered_map<Ipv4, Session*> bySource_;  // reply address -> active session
  std::deque<Session*> waiting_;                 // sessions with work and no slot
  std::size_t activeCount_ = 0;
  Bytes receiveBuffer_;
};

}  // namespace varnok::rig
