/*
 * Ties the monitor's menu entry to a feed and a dialog that are built on demand. Show() creates
 * the feed first, because the dialog holds a reference to it, and both are then kept for later
 * calls.
 */
#include "ui/dmx_monitor_host.h"

#include <QMenuBar>
#include <QWidget>

#include "ui/dmx_monitor_dialog.h"
#include "ui/dmx_monitor_feed.h"
#include "ui/window_menu.h"

namespace varnok {

DmxMonitorHost::DmxMonitorHost(QWidget& mainWindow, QMenuBar& bar, ArtNetLink& artNet,
                               std::uint16_t sacnPort)
    : mainWindow_(mainWindow), artNet_(artNet), sacnPort_(sacnPort) {
  menu_ = new WindowMenu(bar, kMonitorMenu, [this] { Show(); });
}

DmxMonitorHost::~DmxMonitorHost() {
  dialog_.reset();
  feed_.reset();
}

void DmxMonitorHost::Show() {
  // The feed is never reset here, so the universes it has gathered are still there when the window
  // is opened again.
  if (!feed_) {
    feed_ = std::make_unique<DmxMonitorFeed>(artNet_, sacnPort_, clock_);
    feed_->Start();
  }
  // A child of the main window: its modal run would block any other window.
  if (!dialog_) dialog_ = std::make_unique<DmxMonitorDialog>(*feed_, &mainWindow_);
  dialog_->show();
  dialog_->raise();
  dialog_->activateWindow();
}

}  // namespace varnok
