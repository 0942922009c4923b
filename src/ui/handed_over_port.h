// The rig engine's port in the window's process: it sends through the main
// window's transport (the one socket on the tool's port, broadcasts out of
// the interface the Network menu chose) and receives only what the
// user-interface thread hands over, one datagram at a time, since the
// receiver thread does all the reading.
#pragma once

#include "app/udp_transport.h"
#include "net/datagram.h"
#include "rig/core/datagram_port.h"

namespace varnok {

class HandedOverPort final : public rig::DatagramPort {
 public:
  explicit HandedOverPort(UdpTransport& transport) : transport_(transport) {}

  int SendTo(ByteView datagram, Ipv4 address, std::uint16_t port) override;
  void SendLimitedBroadcast(ByteView datagram, std::uint16_t port,
                            std::string_view interfaceName) override;
  std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, Ipv4* senderAddress,
                                     std::uint16_t* senderPort) override;
  int ReadableFd() const override { return -1; }

  // What the next Receive returns (once); the datagram must outlive it.
  void HandOver(const Datagram& datagram) { pending_ = &datagram; }

 private:
  UdpTransport& transport_;
  const Datagram* pending_ = nullptr;
};

}  // namespace varnok
