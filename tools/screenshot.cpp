// Saves a picture of the window with simulated nodes discovered, for the
// README, and, given a second file, one of the rig window refreshed beside
// it; given a third, one of the DMX monitor hearing two Art-Net senders and
// three sACN sources. Run inside a private network namespace with an X server.
//   varnok-screenshot OUTPUT.png [RIG.png [MONITOR.png]]
#include <QAbstractButton>
#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/control_ids.h"
#include "artnet/artnet_frames.h"
#include "net/udp_endpoint.h"
#include "sim/loopback_only.h"
#include "sim/simulator.h"
#include "tests/support/window_driving.h"
#include "ui/config_app.h"
#include "ui/dmx_monitor_dialog.h"
#include "ui/dmx_monitor_host.h"
#include "ui/level_grid.h"
#include "ui/qt_settings_window.h"
#include "ui/rig_controller.h"
#include "ui/rig_table_model.h"
#include "ui/rig_window.h"
#include "ui/window_menu.h"

using varnok::driving::WaitUntil;

namespace {

// Levels from senders of its own for a while: Art-Net 0:0:1 from two desks
// (a conflict), sACN 1 from two sources at one priority (a conflict, one of
// them flashing channel 1) and sACN 2 with a backup at a lower priority.
bool ShootMonitor(varnok::ConfigApp& app, const char* output) {
  using namespace varnok;
  DmxMonitorHost& host = app.monitor();
  host.menu().showAction()->trigger();
  DmxMonitorDialog& monitor = *host.dialog();
  monitor.resize(1400, 900);
  UdpEndpoint desk, backup, console, tablet, spare;
  for (UdpEndpoint* sender : {&desk, &backup, &console, &tablet, &spare}) {
    if (!sender->Open(0)) return false;
  }
  constexpr Ipv4 kThisPc = 0x7F000001;
  for (int round = 0; round < 120; ++round) {
    for (UdpEndpoint* sender : {&desk, &backup}) {
      DmxFrame frame{};
      std::array<std::uint8_t, 8> levels{};
      for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i] = static_cast<std::uint8_t>(sender == &desk ? 30 * i : 240 - 30 * i);
      }
      WriteDmxFrame(frame, 0x001, levels);
      sender->SendTo(BuildArtDmx(frame), kThisPc, kArtNetPort);
    }
    const auto source = [&](UdpEndpoint& sender, std::uint8_t id, std::uint16_t universe,
                            std::uint8_t priority, std::uint8_t first) {
      sacn::SacnData data;
      data.cid.fill(id);
      data.sourceName = id == 1 ? "Console" : id == 2 ? "Tablet" : "Backup";
      data.priority = priority;
      data.sequence = static_cast<std::uint8_t>(round);
      data.universe = universe;
      data.values.resize(512);
      for (std::size_t i = 0; i < data.values.size(); ++i) {
        data.values[i] = static_cast<std::uint8_t>((i * 7 + id * 40) % 256);
      }
      data.values[0] = first;
      sender.SendTo(sacn::BuildSacnData(data), kThisPc, sacn::kPort);
    };
    source(console, 1, 1, 100, 120);
    source(tablet, 2, 1, 100, round % 6 < 3 ? 255 : 0);
    source(console, 1, 2, 100, 200);
    source(spare, 3, 2, 50, 10);
    WaitUntil([] { return false; }, std::chrono::milliseconds(25));
    if (round == 1) {
      // Chosen early, so that the plot draws the rounds that follow.
      monitor.RefreshTables();
      monitor.Choose(monitor::Protocol::kSacn, 1);
      monitor.grid()->Choose({1, 2, 3});
    }
  }
  monitor.RefreshTables();
  WaitUntil([] { return false; }, std::chrono::milliseconds(500));
  return monitor.grab().save(QString::fromLocal8Bit(output), "PNG");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: varnok-screenshot OUTPUT.png [RIG.png [MONITOR.png]]\n");
    return 2;
  }
  std::string others;
  if (!varnok::sim::OnlyLoopbackInterfaces(&others)) {
    std::fprintf(stderr, "run inside a private network namespace (found: %s)\n", others.c_str());
    return 2;
  }
  QApplication application(argc, argv);
  varnok::sim::SimulatorOptions options;
  options.nodeCount = argc >= 3 ? 8 : 3;
  // The rig picture shows two other makers' Art-Net nodes among ours.
  options.artNetNodeCount = argc >= 3 ? 2 : 0;
  options.portsPerNode = 6;
  varnok::sim::Simulator simulator(options);
  std::string error;
  if (!simulator.Open(&error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return 1;
  }
  simulator.Start();

  const auto folder = std::filesystem::temp_directory_path() / "varnok-screenshot";
  std::filesystem::create_directories(folder);
  // The picture never shows the Network menu choice of whoever makes it.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(folder.string()));
  varnok::ConfigApp app({}, (folder / "Varnok.cfg").string());
  if (!app.Start()) return 1;
  auto& window = app.window();
  window.show();
  using namespace varnok;
  qobject_cast<QAbstractButton*>(window.Control(ctl::kDiscover))->click();
  const bool shown = WaitUntil(
      [&] {
        return window.ListCount(ctl::kDeviceList) == options.nodeCount &&
               !window.Text(ctl::kNetmask).empty() && !window.Text(ctl::kVersionLine).empty() &&
               !window.Text(ctl::kOutputsLine).empty();
      },
      std::chrono::seconds(10));
  if (!shown) {
    std::fprintf(stderr, "the nodes did not answer\n");
    return 1;
  }
  // Some fader levels, as a technician would have them.
  const int positions[8] = {0, 60, 128, 255, 200, 255, 90, 30};
  for (int i = 0; i < 8; ++i) {
    qobject_cast<QSlider*>(window.Control(ctl::kFaders[i]))->setValue(positions[i]);
  }
  WaitUntil([] { return false; }, std::chrono::seconds(1));  // let the replies and repaints settle
  bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
  if (argc >= 3) {
    app.rigMenu().showAction()->trigger();
    RigWindow& rig = *app.rigWindow();
    rig.resize(1320, 400);
    rig.refreshButton()->click();
    const bool refreshed = WaitUntil(
        [&] {
          return !app.rig().Busy() &&
                 app.rigModel().rowCount() == options.nodeCount + options.artNetNodeCount;
        },
        std::chrono::seconds(10));
    WaitUntil([] { return false; }, std::chrono::milliseconds(500));
    saved = saved && refreshed && rig.grab().save(QString::fromLocal8Bit(argv[2]), "PNG");
  }
  if (argc == 4) saved = saved && ShootMonitor(app, argv[3]);
  simulator.Stop();
  return saved ? 0 : 1;
}
