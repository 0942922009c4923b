/*
 * Runs registered work on two wake-ups, a readable socket or the timer; both end in Pump, which
 * asks every deadline anew and arms the timer for the earliest. Drive only registers, so the new
 * deadline counts from the next Pump on.
 */
#include "ui/qt_driver.h"

#include <QSocketNotifier>
#include <algorithm>

namespace varnok {

QtDriver::QtDriver(const rig::EngineClock& clock, QObject* parent)
    : QObject(parent), clock_(clock) {
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
  connect(&wake_, &QTimer::timeout, this, [this] {
    // A copy: a handler may add another.
    const auto handlers = onTime_;
    // Every handler runs, whichever deadline came up, so each has to check what is due.
    for (const auto& onTime : handlers) onTime();
    Pump();
  });
}

QtDriver::~QtDriver() = default;

void QtDriver::Watch(int fd, std::function<void()> onReadable) {
  auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier.get(), &QSocketNotifier::activated, this,
          [this, onReadable = std::move(onReadable)] {
            onReadable();
            Pump();
          });
  notifiers_.push_back(std::move(notifier));
}

void QtDriver::Drive(std::function<std::optional<rig::Clock::time_point>()> nextDeadline,
                     std::function<void()> onTime) {
  deadlines_.push_back(std::move(nextDeadline));
  onTime_.push_back(std::move(onTime));
}

void QtDriver::Pump() {
  std::optional<rig::Clock::time_point> next;
  for (const auto& deadline : deadlines_) {
    const auto due = deadline();
    if (due && (!next || *due < *next)) next = due;
  }
  if (!next) {
    wake_.stop();
    return;
  }
  // Rounded up: a timer that fires early only wakes the exchanges for nothing.
  const auto delay = std::chrono::ceil<std::chrono::milliseconds>(*next - clock_.Now()).count();
  // A deadline already past gives 0 and fires from the event loop, not from here. One 90 s away
  // wakes at 60 s, and Pump then arms the remaining 30 s.
  wake_.start(static_cast<int>(std::clamp<long long>(delay, 0, 60'000)));
}

}  // namespace varnok
