// The application: the Qt window, the real network and clock, and the
// dialog logic between them. Receiver events reach the logic through queued
// calls on the window, so all state stays on the user-interface thread.
#pragma once

#include <memory>
#include <string>

#include "app/settings_dialog.h"
#include "app/settings_file.h"
#include "app/udp_transport.h"
#include "net/datagram.h"
#include "ui/qt_clock.h"

namespace varnok {

class QtSettingsWindow;
class ForwardingEvents;
class NetworkMenu;
class RigController;
class WindowMenu;
class RigTableModel;
class RigWindow;

class DmxMonitorHost;

class ConfigApp {
 public:
  explicit ConfigApp(PortConfig ports = {}, std::string settingsPath = kSettingsFileName);
  ~ConfigApp();

  // Builds the window and runs its initialisation. False when the window
  // had to end at once (the close sequence has then run).
  bool Start();
  // Shows the window and runs it modally; the close sequence runs when it ends.
  int Exec();
  // Ends the window from outside (tests): as the close box does.
  void Close();

  QtSettingsWindow& window() { return *window_; }
  SettingsDialog& dialog() { return *dialog_; }
  UdpTransport& transport() { return *transport_; }
  NetworkMenu& networkMenu() { return *networkMenu_; }
  WindowMenu& rigMenu() { return *rigMenu_; }
  RigTableModel& rigModel() { return *rigModel_; }
  RigController& rig() { return *rig_; }
  // The rig window, made when first shown ("Rig" → "Show Rig…").
  RigWindow* rigWindow() const { return rigWindow_.get(); }
  void ShowRig();
  // "Monitor" → "DMX Monitor…": the monitor, listening through the rig's
  // Art-Net socket.
  DmxMonitorHost& monitor() { return *monitor_; }

 private:
  std::unique_ptr<ForwardingEvents> events_;
  std::unique_ptr<QtSettingsWindow> window_;
  QtClock clock_;
  std::unique_ptr<UdpTransport> transport_;
  std::unique_ptr<SettingsDialog> dialog_;
  NetworkMenu* networkMenu_ = nullptr;  // owned by the window's menu bar
  WindowMenu* rigMenu_ = nullptr;       // owned by the window's menu bar
  // The rig goes before the transport it sends through, its window before it.
  std::unique_ptr<RigTableModel> rigModel_;
  std::unique_ptr<RigController> rig_;
  std::unique_ptr<RigWindow> rigWindow_;
  // It hears through the rig's link: it goes first.
  std::unique_ptr<DmxMonitorHost> monitor_;
};

// Whether a UDP socket can be made at all; the tool does not start otherwise.
bool SocketLayerUsable();

}  // namespace varnok
