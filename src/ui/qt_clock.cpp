/*
 * Leaves delays to Qt's event loop and takes the date from the C library.
 */
#include "ui/qt_clock.h"

#include <QTimer>
#include <ctime>

namespace varnok {

void QtClock::After(int milliseconds, std::function<void()> callback) {
  // Precise: the refresh keeps its 200 ms spacing.
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, &timerOwner_, std::move(callback));
}

LocalDateTime QtClock::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,     local.tm_wday};
}

}  // namespace varnok
