/*
 * Runs timers and receiving in one thread: each round fires what is due in the runner, tests the
 * stop condition, sleeps in poll, then drains the socket. Datagrams the runner declines go to
 * `unclaimed`, so both callbacks run inside this loop and delay it while they work.
 */
#include "rig/core/artnet_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace varnok::rig {

void RunArtNetLoop(const UdpEndpoint& endpoint, ExchangeRunner& runner,
                   const std::function<void(const Datagram&)>& unclaimed,
                   const std::function<bool()>& stop, std::optional<RigClockPoint> until) {
  Bytes buffer(kMaxDatagram + 1);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    runner.OnTime();
    // While time is left `stop` is not even called; without `until` it alone decides.
    const bool timeLeft = until && now < *until;
    if (!timeLeft && stop()) return;
    std::optional<RigClockPoint> wake = runner.NextDeadline();
    if (until && (!wake || *until < *wake)) wake = *until;
    int waitMs = 100;  // a stop condition that no datagram changes is looked at again soon
    if (wake) {
      // Rounded up, because 0.4 ms cut to 0 would make poll return at once and spin until the
      // deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
      waitMs = static_cast<int>(std::clamp<long long>(left, 0, 100));
    }
    pollfd fd{endpoint.fd(), POLLIN, 0};
    // A time-out or an interrupted poll goes back to the timers.
    if (::poll(&fd, 1, waitMs) <= 0) continue;
    // Everything that waits, so that a burst of replies is read in one wake.
    for (;;) {
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t n = ::recvfrom(endpoint.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
      if (n < 0) break;
      Datagram datagram;
      const auto size = std::min(static_cast<std::size_t>(n), kMaxDatagram);
      datagram.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
      datagram.senderAddress = ntohl(from.sin_addr.s_addr);
      datagram.senderPort = ntohs(from.sin_port);
      if (!runner.OnDatagram(datagram)) unclaimed(datagram);
    }
  }
}

}  // namespace varnok::rig
