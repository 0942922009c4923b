// The real adapters of the standard-node side: the shared Art-Net socket as
// its datagram port, the monotonic clock, and a poll loop that feeds
// received datagrams to a handler and time to the exchange runner.
#pragma once

#include <functional>
#include <string>

#include "net/udp_endpoint.h"
#include "rig/artnet_exchange.h"

namespace varnok::rig {

class EndpointPort : public DatagramPort {
 public:
  // Polls go out of `chosenInterface` only, or every interface that can broadcast.
  EndpointPort(const UdpEndpoint& endpoint, std::string chosenInterface)
      : endpoint_(endpoint), chosen_(std::move(chosenInterface)) {}
  void SendTo(ByteView datagram, Ipv4 address, std::uint16_t port) override;
  void BroadcastPoll(ByteView datagram, std::uint16_t port) override;
  int sent() const { return sent_; }

 private:
  const UdpEndpoint& endpoint_;
  std::string chosen_;
  int sent_ = 0;
};

class SteadyClock : public RigClock {
 public:
  RigClockPoint Now() const override { return std::chrono::steady_clock::now(); }
};

// Receives on `endpoint` until `stop` holds (checked after each wake) and,
// when `until` is given, that time has passed. Each datagram goes to the
// runner first, then, when it took none, to `unclaimed`.
void RunArtNetLoop(const UdpEndpoint& endpoint, ExchangeRunner& runner,
                   const std::function<void(const Datagram&)>& unclaimed,
                   const std::function<bool()>& stop,
                   std::optional<RigClockPoint> until = std::nullopt);

}  // namespace varnok::rig
