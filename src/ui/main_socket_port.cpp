#include "ui/main_socket_port.h"

namespace varnok {

int MainSocketPort::SendTo(ByteView datagram, Ipv4 address, std::uint16_t port) {
  return transport_.Endpoint().SendTo(datagram, address, port);
}

void MainSocketPort::SendLimitedBroadcast(ByteView datagram, std::uint16_t port,
                                          std::string_view /*interfaceName*/) {
  // Out of the interface the main window's Network menu chose, as its own
  // broadcasts go.
  transport_.Send(datagram, kBroadcast, port);
}

}  // namespace varnok
