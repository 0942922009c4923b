// The command-line tool's loop for an exchange runner: a poll driver over
// the runner's datagram port that hands each datagram to the runner, then,
// when it took none, to a handler, and the clock's time to the runner.
#pragma once

#include <functional>
#include <optional>

#include "rig/core/datagram_port.h"
#include "rig/core/engine_clock.h"
#include "rig/core/exchange_runner.h"

namespace varnok::rig {

// Runs until `stop` holds (checked after each wake) and, when `until` is
// given, that time has passed. `port` and `clock` are the runner's own.
void RunArtNetLoop(DatagramPort& port, const EngineClock& clock, ExchangeRunner& runner,
                   const std::function<void(const Datagram&)>& unclaimed,
                   const std::function<bool()>& stop,
                   std::optional<RigClockPoint> until = std::nullopt);

}  // namespace varnok::rig
