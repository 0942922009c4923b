// The DMX monitor in the main window: the "Monitor" menu, and on its first
// use the listening (through the rig's socket on the Art-Net port and a
// socket of its own for sACN) and the monitor's window, a child of the main
// window as the rig window is. Later uses bring the window to the front.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

#include "monitor/dmx_monitor.h"
#include "rig/core/engine_clock.h"
#include "sacn/sacn_frames.h"

class QWidget;
class QMenuBar;

namespace varnok {

class ArtNetLink;
class DmxMonitorDialog;
class DmxMonitorFeed;
class WindowMenu;

class DmxMonitorHost final : public QObject {
 public:
  DmxMonitorHost(QWidget& mainWindow, QMenuBar& bar, ArtNetLink& artNet,
                 std::uint16_t sacnPort = sacn::kPort);
  ~DmxMonitorHost() override;

  WindowMenu& menu() const { return *menu_; }
  // Made when first shown.
  DmxMonitorDialog* dialog() const { return dialog_.get(); }
  DmxMonitorFeed* feed() const { return feed_.get(); }
  void Show();

 private:
  QWidget& mainWindow_;
  ArtNetLink& artNet_;
  std::uint16_t sacnPort_;
  rig::SteadyClock clock_;
  WindowMenu* menu_ = nullptr;  // owned by the menu bar
  // The window goes before the feed it reads.
  std::unique_ptr<DmxMonitorFeed> feed_;
  std::unique_ptr<DmxMonitorDialog> dialog_;
};

}  // namespace varnok
