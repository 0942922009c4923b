// A window of its own made of a plain QWidget (the rig window, the DMX
// monitor) reads to a screen reader as a filler, as any plain widget does,
// so the reader would not name the window the user is in. Marked windows
// read as windows (a frame over AT-SPI).
#pragma once

class QWidget;

namespace varnok {

// Called from the window's constructor; the first call installs the one
// accessibility factory the marked windows share.
void ReadAsWindow(QWidget& window);

}  // namespace varnok
