// The rig engine's port in the window's process. It sends through the main
// window's transport (the one socket on the tool's port, broadcasts out of
// the interface the Network menu chose) and receives nothing itself: the
// receiver thread does all the reading, and the rig controller delivers each
// datagram to the engine (`Engine::Deliver`) before the main window sees it.
#pragma once

#include "app/udp_transport.h"
#include "rig/core/datagram_port.h"

namespace varnok {

class MainSocketPort final : public rig::DatagramPort {
 public:
  explicit MainSocketPort(UdpTransport& transport) : transport_(transport) {}

  int SendTo(ByteView datagram, Ipv4 address, std::uint16_t port) override;
  void SendLimitedBroadcast(ByteView datagram, std::uint16_t port,
                            std::string_view interfaceName) override;
  std::optional<std::size_t> Receive(std::span<std::uint8_t>, Ipv4*, std::uint16_t*) override {
    return std::nullopt;
  }
  int ReadableFd() const override { return -1; }

 private:
  UdpTransport& transport_;
};

}  // namespace varnok
