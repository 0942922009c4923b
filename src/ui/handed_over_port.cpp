/*
 * Adapts the main window's transport to the port interface the rig engine expects. Sending passes
 * straight through, while receiving takes the single datagram left by HandOver(). Each HandOver()
 * should be followed by a Receive() before the next one, as a second call replaces the pending
 * pointer.
 */
#include "ui/handed_over_port.h"

#include <algorithm>

namespace varnok {

int HandedOverPort::SendTo(ByteView datagram, Ipv4 address, std::uint16_t port) {
  return transport_.Endpoint().SendTo(datagram, address, port);
}

void HandedOverPort::SendLimitedBroadcast(ByteView datagram, std::uint16_t port,
                                          std::string_view /*interfaceName*/) {
  // Out of the interface the main window's Network menu chose, as its own
  // broadcasts go.
  transport_.Send(datagram, kBroadcast, port);
}

// Both sender pointers are written unchecked, so neither may be null when a datagram is pending.
std::optional<std::size_t> HandedOverPort::Receive(std::span<std::uint8_t> buffer,
                                                   Ipv4* senderAddress, std::uint16_t* senderPort) {
  if (!pending_) return std::nullopt;
  const Datagram& datagram = *pending_;
  // Cleared at once, so a repeated Receive() yields nullopt instead of the same datagram.
  pending_ = nullptr;
  // A buffer of 100 bytes gets the first 100 of a 150-byte datagram, and the rest is dropped.
  const std::size_t length = std::min(buffer.size(), datagram.bytes.size());
  std::copy_n(datagram.bytes.begin(), length, buffer.begin());
  *senderAddress = datagram.senderAddress;
  *senderPort = datagram.senderPort;
  return length;
}

}  // namespace varnok
