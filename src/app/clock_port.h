#pragma once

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
  virtual void PauseMs(int milliseconds) = 0;
  virtual LocalDateTime Now() const = 0;
};

}  // namespace varnok
