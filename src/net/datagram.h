#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/art_net_port.h"
#include "common/bytes.h"
#include "net/ipv4_text.h"

namespace varnok {

// The most bytes of one received datagram that are kept; the rest is cut.
inline constexpr std::size_t kMaxDatagram = 4999;

// One datagram as received: its bytes (at most kMaxDatagram) and who sent it.
struct Datagram {
  Bytes bytes;
  Ipv4 senderAddress = 0;
  std::uint16_t senderPort = 0;
  // When it reached the socket, where the system told: the receiver reads at
  // its own pace, so a datagram may wait there for seconds.
  std::optional<std::chrono::steady_clock::time_point> arrival{};
};

// The ports the tool uses. Tests move them so that several runs can share a
// namespace; the tool itself always uses the defaults.
struct PortConfig {
  std::uint16_t localPort = 9999;        // the endpoint's own port, where replies arrive
  std::uint16_t nodePort = kArtNetPort;  // job frames outside Tmp Port mode, start of AnPort
  // The rig window's own socket for Art-Net nodes, shared with
  // lighting software on the same PC; they answer it from nodePort.
  std::uint16_t artNetLocalPort = kArtNetPort;
  // The DMX monitor's socket for sACN (E1.31), shared as well.
  std::uint16_t sacnPort = 5568;
};

}  // namespace varnok
