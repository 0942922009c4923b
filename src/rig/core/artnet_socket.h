// Other makers' Art-Net nodes's poll loop over the shared Art-Net socket: it feeds
// received datagrams to the exchange runner, then to a handler, and time to
// the runner. The socket is its datagram port through UdpDatagramPort.
#pragma once

#include <functional>
#include <optional>

#include "net/udp_endpoint.h"
#include "rig/core/exchange_runner.h"

namespace varnok::rig {

// Receives on `endpoint` until `stop` holds (checked after each wake) and,
// when `until` is given, that time has passed. Each datagram goes to the
// runner first, then, when it took none, to `unclaimed`.
void RunArtNetLoop(const UdpEndpoint& endpoint, ExchangeRunner& runner,
                   const std::function<void(const Datagram&)>& unclaimed,
                   const std::function<bool()>& stop,
                   std::optional<RigClockPoint> until = std::nullopt);

}  // namespace varnok::rig
