#pragma once

#include <chrono>
#include <functional>

namespace varnok {

struct LocalDateTime {
  int year = 2000;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0, minute = 0, second = 0;
  int weekday = 0;  // 0 = Sunday
};

class ClockPort {
 public:
  virtual ~ClockPort() = default;
  // Runs `callback` once, on the user-interface thread, `milliseconds` from
  // now. The thread is not held meanwhile: events and datagrams go on.
  virtual void After(int milliseconds, std::function<void()> callback) = 0;
  virtual LocalDateTime Now() const = 0;
  // A clock that only runs forward, the one received datagrams' arrival
  // times are on.
  virtual std::chrono::steady_clock::time_point Monotonic() const = 0;
};

}  // namespace varnok
