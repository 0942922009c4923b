/*
 * Carries the engine's datagrams over a borrowed UDP endpoint: sends are passed on to it, while
 * receiving reads its socket directly and without blocking. A caller can therefore poll the
 * descriptor and then call Receive until it returns nothing.
 */
#include "rig/core/udp_datagram_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/limited_broadcast.h"

namespace varnok::rig {

int UdpDatagramPort::SendTo(ByteView datagram, Ipv4 address, std::uint16_t port) {
  return endpoint_.SendTo(datagram, address, port);
}

void UdpDatagramPort::SendLimitedBroadcast(ByteView datagram, std::uint16_t port,
                                           std::string_view interfaceName) {
  // The qualified name picks the free function; the bare name would find this method instead.
  varnok::SendLimitedBroadcast(endpoint_, datagram, port, interfaceName);
}

std::optional<std::size_t> UdpDatagramPort::Receive(std::span<std::uint8_t> buffer,
                                                    Ipv4* senderAddress,
                                                    std::uint16_t* senderPort) {
  sockaddr_in sender{};
  socklen_t senderLength = sizeof sender;
  // MSG_DONTWAIT returns at once even on a blocking socket. A datagram longer than the buffer is
  // cut to fit and its rest is lost.
  const ssize_t received = ::recvfrom(endpoint_.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
  // Drained, or an error the next poll shows again.
  if (received < 0) return std::nullopt;
  *senderAddress = ntohl(sender.sin_addr.s_addr);
  *senderPort = ntohs(sender.sin_port);
  // Zero is a real result, an empty datagram, and differs from nullopt.
  return static_cast<std::size_t>(received);
}

}  // namespace varnok::rig
