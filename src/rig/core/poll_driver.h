// The command-line tool's driver of the exchanges: one poll loop on the main
// thread over the sockets it serves (the job port, the Art-Net port) and any
// other descriptor (a signal's self-pipe), waking for the earliest deadline
// of what it drives. Time comes only from the clock it is given.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "rig/core/engine_clock.h"

namespace varnok::rig {

class PollDriver {
 public:
  explicit PollDriver(const EngineClock& clock) : clock_(clock) {}

  // Calls `onReadable` each wake `fd` can be read, in place of what was
  // watched on it before; an empty `onReadable` or a negative `fd` watches
  // nothing.
  void Watch(int fd, std::function<void()> onReadable);
  // Asked for its next deadline before each wait; `onTime` runs after every
  // wake, due or not, and fires what is due.
  void Drive(std::function<std::optional<Clock::time_point>()> nextDeadline,
             std::function<void()> onTime);

  // Waits once: until a watched descriptor is readable, the earliest
  // deadline, `until`, or at most `longest`; then reads and fires.
  void WaitOnce(std::optional<Clock::time_point> until,
                std::optional<std::chrono::milliseconds> longest = std::nullopt);

  Clock::time_point Now() const { return clock_.Now(); }

 private:
  struct Watched {
    int fd;
    std::function<void()> onReadable;
  };
  struct Driven {
    std::function<std::optional<Clock::time_point>()> nextDeadline;
    std::function<void()> onTime;
  };

  const EngineClock& clock_;
  std::vector<Watched> watched_;
  std::vector<Driven> driven_;
};

}  // namespace varnok::rig
