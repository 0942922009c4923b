/*
 * If the environment asks for it, a filter on the whole application waits for one window's first
 * expose, prints the measurements and ends the process.
 */
#include "ui/shown_report.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varnok {
namespace {

// Reads the peak from the VmHWM line, where strtol skips the blanks and stops before the unit.
// Gives -1 without the file or the line.
long PeakResidentKib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

// Watches every event for the window's first expose; the report waits for
// the next turn of the event loop, when the exposed window has been painted.
class FirstShowWatcher final : public QObject {
 public:
  explicit FirstShowWatcher(QWidget& window) : QObject(&window), window_(&window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!reported_ && event->type() == QEvent::Expose && window_ &&
        watched == window_->windowHandle() && window_->windowHandle()->isExposed()) {
      // Set before the timer fires, so further exposes do not queue a second report.
      reported_ = true;
      QTimer::singleShot(0, this, [this] { Report(); });
    }
    // Events are only observed, never held back.
    return false;
  }

 private:
  void Report() {
    // Taken first, so that counting widgets and reading the status file are not included.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const long long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    const auto widgets = window_ ? window_->findChildren<QWidget*>().size() : 0;
    const QSize size = window_ ? window_->size() : QSize();
    std::printf("shown %lld %ld %lld %dx%d\n", nanoseconds, PeakResidentKib(),
                static_cast<long long>(widgets), size.width(), size.height());
    // _Exit does not flush stdio buffers, so the line would be lost without this.
    std::fflush(stdout);
    std::_Exit(0);
  }

  QPointer<QWidget> window_;
  bool reported_ = false;
};

}  // namespace

void ReportFirstShowIfAsked(QWidget& window) {
  if (qEnvironmentVariable("VARNOK_REPORT_SHOWN") != QLatin1String("1")) return;
  QCoreApplication::instance()->installEventFilter(new FirstShowWatcher(window));
}

}  // namespace varnok
