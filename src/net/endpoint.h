// Where a datagram goes or came from: an IPv4 address and a UDP port. The
// one type for it everywhere above the socket.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "net/ipv4_text.h"

namespace varnok {

struct Endpoint {
  Ipv4 address = 0;
  std::uint16_t port = 0;

  friend auto operator<=>(const Endpoint&, const Endpoint&) = default;
};

// One number per endpoint, for hashing and ordering.
inline std::uint64_t EndpointKey(const Endpoint& endpoint) {
  return (std::uint64_t{endpoint.address} << 16) | endpoint.port;
}

struct EndpointHash {
  std::size_t operator()(const Endpoint& endpoint) const {
    return std::hash<std::uint64_t>{}(EndpointKey(endpoint));
  }
};

}  // namespace varnok
