// What the engine sends and receives through: the tool's UDP socket, or a
// fake in the tests. The engine never blocks on it; whoever drives the
// engine waits on ReadableFd (a poll loop, a socket notifier) and then calls
// the engine's OnReadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "net/ipv4_text.h"

namespace varnok::rig {

class DatagramPort {
 public:
  virtual ~DatagramPort() = default;

  // 0, or the errno of a send the system refused (ENETUNREACH, say).
  virtual int SendTo(ByteView datagram, Ipv4 address, std::uint16_t port) = 0;
  // One copy to 255.255.255.255:`port` out of each chosen interface (every
  // one that can broadcast when `interfaceName` is empty).
  virtual void SendLimitedBroadcast(ByteView datagram, std::uint16_t port,
                                    std::string_view interfaceName) = 0;
  // One waiting datagram into `buffer` (cut to its size), without blocking:
  // its length and sender, or nothing when none waits.
  virtual std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, Ipv4* senderAddress,
                                             std::uint16_t* senderPort) = 0;
  // Readable while a datagram waits; -1 for a port without one (a fake).
  virtual int ReadableFd() const = 0;
};

}  // namespace varnok::rig
