// The application: the Qt window, the real network and clock, and the
// dialog logic between them. Receiver events reach the logic through queued
// calls on the window, so all state stays on the user-interface thread.
#pragma once

#include <memory>
#include <string>

#include "app/settings_dialog.h"
#include "app/udp_transport.h"
#include "net/datagram.h"
#include "ui/qt_clock.h"

namespace varnok {

class QtSettingsWindow;
class ForwardingEvents;
class NetworkMenu;

class ConfigApp {
 public:
  explicit ConfigApp(PortConfig ports = {}, std::string settingsPath = "Varnok.cfg");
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

 private:
  std::unique_ptr<ForwardingEvents> events_;
  std::unique_ptr<QtSettingsWindow> window_;
  QtClock clock_;
  std::unique_ptr<UdpTransport> transport_;
  std::unique_ptr<SettingsDialog> dialog_;
  NetworkMenu* networkMenu_ = nullptr;  // owned by the window's menu bar
};

// Whether a UDP socket can be made at all; the tool does not start otherwise.
bool SocketLayerUsable();

}  // namespace varnok
