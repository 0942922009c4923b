// The engine's port over the tool's UDP socket.
#pragma once

#include "net/udp_endpoint.h"
#include "rig/core/datagram_port.h"

namespace varnok::rig {

// Fits the tool's UdpEndpoint to the DatagramPort interface, so code written against the interface
// needs no socket calls.
class UdpDatagramPort final : public DatagramPort {
 public:
  explicit UdpDatagramPort(UdpEndpoint& endpoint) : endpoint_(endpoint) {}

  int SendTo(ByteView datagram, Ipv4 address, std::uint16_t port) override;
  void SendLimitedBroadcast(ByteView datagram, std::uint16_t port,
                            std::string_view interfaceName) override;
  std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, Ipv4* senderAddress,
                                     std::uint16_t* senderPort) override;
  // The same descriptor that Receive reads, so polling it tells when Receive has work.
  int ReadableFd() const override { return endpoint_.fd(); }

 private:
  // Borrowed: the endpoint must outlive this port.
  UdpEndpoint& endpoint_;
};

}  // namespace varnok::rig
