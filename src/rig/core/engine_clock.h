// The engine's time: the monotonic clock, or a fake the tests move by hand.
#pragma once

#include <chrono>

namespace varnok::rig {

using Clock = std::chrono::steady_clock;

class EngineClock {
 public:
  virtual ~EngineClock() = default;
  virtual Clock::time_point Now() const = 0;
};

class SteadyClock final : public EngineClock {
 public:
  Clock::time_point Now() const override { return Clock::now(); }
};

}  // namespace varnok::rig
