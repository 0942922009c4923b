// Runs the event loop until something holds, so that the window, its
// sockets and the accessibility bridge keep answering while a test waits.
// No sleep: a timer looks again every few milliseconds.
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

namespace varnok::a11y {

// True once `done` holds; false if `within` passed first.
inline bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds within) {
  if (done()) return true;
  const QDeadlineTimer deadline(within);
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || deadline.hasExpired()) loop.quit();
  });
  poll.start(10);
  loop.exec();
  return done();
}

}  // namespace varnok::a11y
