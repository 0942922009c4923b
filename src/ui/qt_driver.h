// The windows' driver of the exchanges, on the user-interface thread: a
// socket notifier per socket it serves and one timer for the earliest
// deadline of what it drives. Time comes only from the clock it is given.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "rig/core/engine_clock.h"

class QSocketNotifier;

namespace varnok {

class QtDriver final : public QObject {
 public:
  explicit QtDriver(const rig::EngineClock& clock, QObject* parent = nullptr);
  ~QtDriver() override;

  // Calls `onReadable` whenever `fd` can be read, then re-arms the timer.
  void Watch(int fd, std::function<void()> onReadable);
  // Asked for its next deadline whenever the timer is armed; `onTime` runs
  // when the timer fires and fires what is due.
  void Drive(std::function<std::optional<rig::Clock::time_point>()> nextDeadline,
             std::function<void()> onTime);
  // Arms the timer for the earliest deadline (after queuing work), or stops
  // it when there is none.
  void Pump();

 private:
  const rig::EngineClock& clock_;
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
  std::vector<std::function<std::optional<rig::Clock::time_point>()>> deadlines_;
  std::vector<std::function<void()>> onTime_;
  QTimer wake_;
};

}  // namespace varnok
