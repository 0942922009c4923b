#pragma once

#include "app/clock_port.h"

namespace varnok {

// The PC's clock: real pauses and the local date and time.
class SystemClock final : public ClockPort {
 public:
  void PauseMs(int milliseconds) override;
  LocalDateTime Now() const override;
};

}  // namespace varnok
