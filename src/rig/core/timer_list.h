// The engine's one list of timers: request deadlines and re-sends, waits
// for a busy address, ticks. Whoever drives the engine sleeps until Next().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "rig/core/engine_clock.h"

namespace varnok::rig {

class TimerList {
 public:
  using Id = std::uint64_t;

  // `fire` runs once, at the first FireDue at or after `due`.
  Id Add(Clock::time_point due, std::function<void()> fire);
  // Nothing happens for a timer that fired or was cancelled already.
  void Cancel(Id id);
  std::optional<Clock::time_point> Next() const;
  // Fires, in due order, every timer due at `now`, those added meanwhile
  // included.
  void FireDue(Clock::time_point now);
  bool Empty() const { return timers_.empty(); }

 private:
  std::map<std::pair<Clock::time_point, Id>, std::function<void()>> timers_;
  std::unordered_map<Id, Clock::time_point> dueOf_;
  Id nextId_ = 1;
};

}  // namespace varnok::rig
