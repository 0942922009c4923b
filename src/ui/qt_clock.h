#pragma once

#include <QObject>

#include "app/clock_port.h"

namespace varnok {

// The PC's clock: single-shot timers on the user-interface thread and the
// local date and time. Timers still pending when it goes never fire.
class QtClock final : public ClockPort {
 public:
  void After(int milliseconds, std::function<void()> callback) override;
  LocalDateTime Now() const override;
  std::chrono::steady_clock::time_point Monotonic() const override {
    return std::chrono::steady_clock::now();
  }

 private:
  QObject timerOwner_;
};

}  // namespace varnok
