// Art-Net nodes' face of the exchange core: it sends through a datagram port
// and keeps time through a clock, both interfaces, so the command-line tool
// and a window can drive it and tests can drive it with fakes. An exchange is
// one request and the answer it waits for; one exchange per lane (a node, or
// one port of a node) is in flight at a time, and only datagrams from the
// address and port it went to can complete it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "net/datagram.h"
#include "rig/core/datagram_port.h"
#include "rig/core/engine_clock.h"
#include "rig/core/exchange_core.h"

namespace varnok::rig {

using RigClockPoint = Clock::time_point;

// An exchange without a datagram is a pause of its lane: it sends nothing,
// takes nothing and ends, unanswered, at its time-out.
struct Exchange {
  std::string lane;
  Ipv4 to = 0;
  std::uint16_t port = 0;
  Bytes datagram;
  std::vector<Ipv4> answerFrom;  // besides `to` (a node answering from its new address)
  // Looks at each datagram from the node while the exchange is in flight;
  // true when it completes the exchange.
  std::function<bool(const Datagram&)> takes;
  std::chrono::milliseconds timeout{500};
  int tries = 3;
  std::function<void(bool answered)> done;
};

class ExchangeRunner {
 public:
  ExchangeRunner(DatagramPort& port, const EngineClock& clock) : port_(port), clock_(clock) {}

  void Queue(Exchange exchange);
  // Hands the datagram to the exchange in flight it may answer; false when
  // none took it.
  bool OnDatagram(const Datagram& datagram);
  // Re-sends and time-outs that are due.
  void OnTime();
  bool Idle() const { return core_.Idle(); }
  std::optional<RigClockPoint> NextDeadline() const { return core_.NextDeadline(); }

 private:
  void Flush();

  DatagramPort& port_;
  const EngineClock& clock_;
  ExchangeCore core_;
};

}  // namespace varnok::rig
