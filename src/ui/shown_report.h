// Start-up measurement for benchmarks. With VARNOK_REPORT_SHOWN=1 in the
// environment, the process prints one line once its window has been exposed
// and painted for the first time, then ends at once (no close sequence):
//   shown <CLOCK_MONOTONIC ns> <peak resident KiB> <widgets in the window> <WxH>
// A benchmark that noted the monotonic time before starting the process
// reads the start-up time from it. Without the variable nothing changes.
#pragma once

class QWidget;

namespace varnok {

// Call before the window is shown.
void ReportFirstShowIfAsked(QWidget& window);

}  // namespace varnok
