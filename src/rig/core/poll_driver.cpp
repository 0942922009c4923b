/*
 * Runs one wait at a time over a set of descriptors and timed parties. A wait asks each party for
 * its deadline, sleeps in poll until the earliest one or until a descriptor is ready, runs the
 * handlers of the ready descriptors and then gives every party its turn.
 */
#include "rig/core/poll_driver.h"

#include <poll.h>

#include <algorithm>

namespace varnok::rig {

void PollDriver::Watch(int fd, std::function<void()> onReadable) {
  // Dropping the old entry first keeps one entry per descriptor, and makes an empty handler the
  // way to stop watching.
  std::erase_if(watched_, [fd](const Watched& w) { return w.fd == fd; });
  if (fd >= 0 && onReadable) watched_.push_back(Watched{fd, std::move(onReadable)});
}

void PollDriver::Drive(std::function<std::optional<Clock::time_point>()> nextDeadline,
                       std::function<void()> onTime) {
  driven_.push_back(Driven{std::move(nextDeadline), std::move(onTime)});
}

void PollDriver::WaitOnce(std::optional<Clock::time_point> until,
                          std::optional<std::chrono::milliseconds> longest) {
  std::optional<Clock::time_point> wake = until;
  for (const Driven& driven : driven_) {
    const auto next = driven.nextDeadline();
    if (next && (!wake || *next < *wake)) wake = next;
  }
  const auto now = clock_.Now();
  if (longest && (!wake || now + *longest < *wake)) wake = now + *longest;
  int timeoutMs = -1;
  if (wake) {
    // Rounded up, so that poll does not wake just short of the deadline: 2.3 ms left waits 3 ms. A
    // deadline already past gives 0, because poll takes a negative time-out as no limit.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
    timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
  }
  std::vector<pollfd> fds;
  fds.reserve(watched_.size());
  for (const Watched& w : watched_) fds.push_back(pollfd{w.fd, POLLIN, 0});
  // With nothing to watch and no time-out the call would never return.
  if (fds.empty() && timeoutMs < 0) timeoutMs = 0;
  const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
  if (ready > 0) {
    // A copy: a handler may watch or stop watching.
    const std::vector<Watched> watched = watched_;
    // The copy and the poll array were both built from the same list in the same order, so one
    // index serves both.
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0) watched[i].onReadable();
    }
  }
  for (const Driven& driven : driven_) driven.onTime();
}

}  // namespace varnok::rig
