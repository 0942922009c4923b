// Whether some socket of this namespace already holds UDP `port` (on any
// address): a test waits on it for the program it started to be listening.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace varnok::testing {

inline bool PortTaken(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0;
  ::close(fd);
  return taken;
}

}  // namespace varnok::testing
