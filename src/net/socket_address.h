// The socket address of an IPv4 address and port, both in host order.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

#include "net/ipv4_text.h"

namespace varnok {

inline sockaddr_in SocketAddress(Ipv4 address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  return sa;
}

}  // namespace varnok
