// The tool's one UDP socket on POSIX: broadcast on, bound to every local
// interface, sends to an address and port, receives with the sender.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "net/ipv4_text.h"

namespace varnok {

class UdpEndpoint {
 public:
  UdpEndpoint() = default;
  ~UdpEndpoint();
  UdpEndpoint(const UdpEndpoint&) = delete;
  UdpEndpoint& operator=(const UdpEndpoint&) = delete;

  // Creates the socket, enables broadcast, enlarges the receive buffer for
  // bursts of replies and binds 0.0.0.0:localPort. False only when no socket
  // could be created; a failed bind leaves the socket open and unbound.
  bool Open(std::uint16_t localPort);
  // As Open, with SO_REUSEADDR and SO_REUSEPORT set before the bind, so that
  // other programs that set them too (lighting software on Art-Net's port)
  // can share the port. The bind still fails beside a program that did not.
  bool OpenShared(std::uint16_t localPort);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  bool IsBound() const { return bound_; }
  int fd() const { return fd_; }

  // 0, or the errno of a send the system refused. The window does not look:
  // a lost datagram is like a lost reply. varnok-cli reports a missing route.
  int SendTo(ByteView datagram, Ipv4 address, std::uint16_t port) const;
  // As SendTo, out of the interface with this index whatever the routing
  // table says: the one way to put a limited broadcast on a chosen link.
  void SendOutOf(ByteView datagram, Ipv4 address, std::uint16_t port,
                 unsigned interfaceIndex) const;

 private:
  bool OpenWith(std::uint16_t localPort, bool shared);
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace varnok
