// Our nodes' face of the exchange core: one datagram port, one clock, no
// threads. Each node has a lane keyed by its address, holding its requests
// in order; one request per node is in flight at a time, with its own
// deadline and re-sends. A reply counts only when it comes from the
// address and port that request expects and is of a kind it waits for;
// replies that arrive after a request ended (answers to its re-sends) are
// swallowed instead of answering the next one. (A request may name a
// second port its reply can come from, never a second address.) A datagram from a source no
// request waits for costs a look at its address.
//
// The engine's logic does not wait: whoever drives it calls OnReadable when
// the port's descriptor is readable and OnTimers at NextWake. Run and its
// kin are such a driver, a poll loop, for the command-line tool; a window
// can drive the same engine with a socket notifier and a timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/bytes.h"
#include "net/datagram.h"
#include "rig/core/datagram_port.h"
#include "rig/core/engine_clock.h"
#include "rig/core/exchange_core.h"
#include "rig/core/poll_driver.h"
#include "rig/core/timer_list.h"
#include "rig/zoridu/reply_kind.h"

namespace varnok::rig {

struct EngineOptions {
  std::chrono::milliseconds timeout{500};  // per try
  int tries = 3;
  std::size_t maxActiveNodes = 128;  // sessions with a request in flight
  std::string broadcastInterface;    // where broadcasts go out; empty: every interface
};

struct Request {
  Ipv4 to = 0;
  std::uint16_t port = 0;
  Bytes datagram;
  std::vector<ReplyKind> wants;  // all of them complete the request
  Ipv4 replyFrom = 0;            // 0: the address it is sent to
  std::string what;              // for messages, e.g. "settings request"
  // Sent as a limited broadcast out of the chosen interfaces instead of to
  // `to` (a frame that names its node by MAC); replies still count only
  // from `to` or `replyFrom`.
  bool broadcast = false;
  // Another port the reply may come from, on the same addresses (0: none):
  // our nodes hear Art-Net at a port of their own but answer from their job
  // port.
  std::uint16_t alsoFromPort = 0;
  // A reply that completes the request in place of all of `wants` (a plain
  // OK from a node that does not answer a change with its state).
  std::optional<ReplyKind> orInstead = std::nullopt;
};

// Why a request ended without its replies.
enum class Failure {
  kNone,
  kRefused,      // the node answered StatusError
  kTimedOut,     // nothing came back in any try
  kMalformed,    // only datagrams it could not read came back
  kBusy,         // another request held its reply address for all its tries
  kUnreachable,  // the system would not send it (no route, say)
};

struct Outcome {
  bool complete = false;
  Failure failure = Failure::kNone;
  std::string detail;             // the errno text of kUnreachable
  std::vector<Datagram> replies;  // what arrived, complete or not
  const Datagram* Find(ReplyKind kind) const;
  bool refused() const { return failure == Failure::kRefused; }
};

// "refused", "no answer", "malformed reply", "address busy",
// "unreachable (Network is unreachable)"; "ok" when complete.
std::string OutcomeText(const Outcome& outcome);

// A received datagram, looked at where it lies: copy what is kept.
struct DatagramView {
  ByteView bytes;
  Ipv4 senderAddress = 0;
  std::uint16_t senderPort = 0;
};

class Engine {
 public:
  using Done = std::function<void(const Outcome&)>;
  // Hears what no request claims from one source.
  using Sink = std::function<void(const DatagramView&)>;
  // Hears what no request or sink claims; true when it took the datagram.
  using Listener = std::function<bool(const DatagramView&)>;

  Engine(DatagramPort& port, EngineClock& clock, EngineOptions options);

  // Queues a request on the session of `node` (the node's present address).
  // A request to an address that is not unicast is never sent: it ends at
  // once, incomplete.
  void Enqueue(Ipv4 node, Request request, Done done);

  // The discovery request, as a limited broadcast.
  void BroadcastDiscovery(std::uint16_t nodePort);

  // Receives every datagram that no request claims (discovery replies);
  // without a listener those are left to whoever delivered them.
  void SetListener(Listener listener) { listener_ = std::move(listener); }
  // Receives, instead of the listener, what no request claims from
  // `source`:`port` (an upload hears its own node this way). An empty sink
  // removes it.
  void SetSourceSink(Ipv4 source, std::uint16_t port, Sink sink);

  // Calls `tick` every `period` while the engine runs (once per wake at most,
  // so a late loop stretches time, never bunches it). An empty tick stops it.
  void SetTick(std::chrono::milliseconds period, std::function<void()> tick);

  // The driver's side.
  void OnReadable();  // drains the port
  // A datagram its driver read elsewhere (the window's receiver thread reads
  // the tool's port): offered to the requests, the sinks and the listener, in
  // that order; false when none of them took it.
  bool Deliver(const DatagramView& datagram);
  void OnTimers();                                    // fires what is due now
  std::optional<Clock::time_point> NextWake() const;  // when OnTimers has work

  bool Idle() const;
  Clock::time_point Now() const { return clock_.Now(); }

  // A poll loop over the port's descriptor (and one more, see WatchReadable).
  // Calls `onReadable` when `fd` can be read (a signal's self-pipe, say).
  void WatchReadable(int fd, std::function<void()> onReadable);
  // Runs until no request is queued or in flight and `until` (if given)
  // has passed.
  void Run(std::optional<Clock::time_point> until = std::nullopt);
  // Runs until `until`, whatever is queued.
  void RunUntil(Clock::time_point until);
  // Runs while `busy` holds or a request is queued or in flight.
  void RunWhile(const std::function<bool()>& busy);
  // Runs until no request is queued or in flight, or `stop` holds (what is
  // queued then stays queued).
  void RunUntilIdleOr(const std::function<bool()>& stop);

 private:
  void Flush();
  bool Unclaimed(const DatagramView& datagram);
  void ScheduleTick(Clock::time_point due);
  void WaitOnce(std::optional<Clock::time_point> until);

  DatagramPort& port_;
  EngineClock& clock_;
  EngineOptions options_;
  ExchangeCore core_;
  bool flushing_ = false;
  Listener listener_;
  std::unordered_map<Endpoint, Sink, EndpointHash> sinks_;
  std::chrono::milliseconds tickPeriod_{0};
  std::function<void()> tick_;
  TimerList::Id tickTimer_ = 0;
  PollDriver driver_;
  int portFd_ = -1;
  int watchedFd_ = -1;
  Bytes receiveBuffer_;
};

}  // namespace varnok::rig
