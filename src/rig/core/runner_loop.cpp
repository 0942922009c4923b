#include "rig/core/runner_loop.h"

#include <algorithm>

#include "rig/core/poll_driver.h"

namespace varnok::rig {

void RunArtNetLoop(DatagramPort& port, const EngineClock& clock, ExchangeRunner& runner,
                   const std::function<void(const Datagram&)>& unclaimed,
                   const std::function<bool()>& stop, std::optional<RigClockPoint> until) {
  Bytes buffer(kMaxDatagram + 1);
  PollDriver driver(clock);
  // Everything that waits, so that a burst of replies is read in one wake.
  driver.Watch(port.ReadableFd(), [&] {
    for (;;) {
      Datagram datagram;
      const auto size = port.Receive(buffer, &datagram.senderAddress, &datagram.senderPort);
      if (!size) break;
      const auto kept = std::min(*size, kMaxDatagram);
      datagram.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kept));
      if (!runner.OnDatagram(datagram)) unclaimed(datagram);
    }
  });
  driver.Drive([&runner] { return runner.NextDeadline(); }, [&runner] { runner.OnTime(); });
  for (;;) {
    runner.OnTime();
    const bool timeLeft = until && clock.Now() < *until;
    if (!timeLeft && stop()) return;
    // A stop condition that no datagram changes is looked at again soon.
    driver.WaitOnce(until, std::chrono::milliseconds(100));
  }
}

}  // namespace varnok::rig
