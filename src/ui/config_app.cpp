#include "ui/config_app.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <iostream>

#include "app/control_ids.h"
#include "app/dialog_events.h"
#include "net/ipv4_text.h"
#include "net/network_interfaces.h"
#include "ui/chosen_interface_setting.h"
#include "ui/dmx_monitor_host.h"
#include "ui/network_menu.h"
#include "ui/qt_settings_window.h"
#include "ui/rig_controller.h"
#include "ui/rig_table_model.h"
#include "ui/rig_window.h"
#include "ui/window_menu.h"

namespace varnok {

// The window and the logic need each other; the window talks to this relay,
// which is pointed at the logic once it exists.
class ForwardingEvents final : public DialogEvents {
 public:
  DialogEvents* target = nullptr;
  void OnClick(int id) override {
    if (target) target->OnClick(id);
  }
  void OnUserEdit(int id) override {
    if (target) target->OnUserEdit(id);
  }
  void OnUserSelect(int id) override {
    if (target) target->OnUserSelect(id);
  }
  void OnFaderMoved(int id) override {
    if (target) target->OnFaderMoved(id);
  }
  void OnSpinStep(int id, int direction) override {
    if (target) target->OnSpinStep(id, direction);
  }
  void OnMenuCommand(int command) override {
    if (target) target->OnMenuCommand(command);
  }
  void OnTimerTick() override {
    if (target) target->OnTimerTick();
  }
};

ConfigApp::ConfigApp(PortConfig ports, std::string settingsPath)
    : events_(std::make_unique<ForwardingEvents>()),
      window_(std::make_unique<QtSettingsWindow>(*events_)) {
  QPointer<QtSettingsWindow> window(window_.get());
  // Runs on the receiver thread: only queue the work for the window's thread.
  auto deliver = [this, window](Datagram datagram) {
    auto shared = std::make_shared<Datagram>(std::move(datagram));
    if (!window) return;
    // The rig's waiting requests first; what none claims is the main window's.
    QMetaObject::invokeMethod(
        window.data(),
        [this, shared] {
          if (!rig_->Claim(*shared)) dialog_->OnDatagram(*shared);
        },
        Qt::QueuedConnection);
  };
  auto onError = [this, window](int errorNumber) {
    if (!window) return;
    QMetaObject::invokeMethod(
        window.data(), [this, errorNumber] { dialog_->OnReceiveError(errorNumber); },
        Qt::QueuedConnection);
  };
  transport_ = std::make_unique<UdpTransport>(ports, deliver, onError);
  dialog_ = std::make_unique<SettingsDialog>(*window_, *transport_, clock_, ports,
                                             std::move(settingsPath));
  events_->target = dialog_.get();
  networkMenu_ = new NetworkMenu(*window_->MenuBar(), *transport_);
  rigModel_ = std::make_unique<RigTableModel>();
  rig_ = std::make_unique<RigController>(*transport_, ports, *rigModel_,
                                         [this](const Mac& mac, Ipv4 address) {
                                           dialog_->OnOpenNode(mac, address);
                                           window_->raise();
                                           window_->activateWindow();
                                         });
  rigMenu_ = new WindowMenu(*window_->MenuBar(), kRigMenu, [this] { ShowRig(); });
  monitor_ = std::make_unique<DmxMonitorHost>(*window_, *window_->MenuBar(), rig_->artNetLink(),
                                              ports.sacnPort);
  dialog_->SetOtherWork([this] { return rig_->Running(); });
}

void ConfigApp::ShowRig() {
  // A child of the main window: its modal run would block any other window.
  if (!rigWindow_) rigWindow_ = std::make_unique<RigWindow>(*rigModel_, *rig_, window_.get());
  rigWindow_->show();
  rigWindow_->raise();
  rigWindow_->activateWindow();
}

ConfigApp::~ConfigApp() {
  monitor_.reset();
  rigWindow_.reset();
  dialog_->CloseSequence();
  events_->target = nullptr;
}

bool ConfigApp::Start() {
  // The interface chosen in an earlier run, if it can still broadcast.
  const std::string stored = LoadChosenInterface();
  const std::vector<NetworkInterface> usable = BroadcastInterfaces(ReadNetworkInterfaces());
  const bool gone = !stored.empty() && std::none_of(usable.begin(), usable.end(),
                                                    [&](const NetworkInterface& interface) {
                                                      return interface.name == stored;
                                                    });
  transport_->ChooseInterface(gone ? std::string() : stored);
  if (!dialog_->Initialise()) {
    dialog_->CloseSequence();
    return false;
  }
  if (gone) {
    // After what the initialisation said (a port in use), not instead of it.
    const std::string before = window_->Text(ctl::kStatusLine);
    const std::string notice =
        "Interface " + stored + " is not up: broadcasts go out on all interfaces.";
    window_->SetText(ctl::kStatusLine, before.empty() ? notice : before + "  " + notice);
  }
  return true;
}

int ConfigApp::Exec() {
  const int result = window_->exec();
  if (rigWindow_) rigWindow_->close();
  dialog_->CloseSequence();
  // The window is gone: the nodes a confirmed quit left mid-work are named
  // where the user who started the program can still read them.
  for (const std::string& line : dialog_->LeftBehind()) std::cerr << line << '\n';
  return result;
}

void ConfigApp::Close() { dialog_->OnClick(2); }

bool SocketLayerUsable() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace varnok
