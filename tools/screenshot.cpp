// Saves a picture of the window with simulated nodes discovered, for the
// README, and, given a second file, one of the rig window refreshed beside
// it. Run inside a private network namespace with an X server.
//   varnok-screenshot OUTPUT.png [RIG.png]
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
#include "sim/loopback_only.h"
#include "sim/simulator.h"
#include "tests/support/window_driving.h"
#include "ui/config_app.h"
#include "ui/qt_settings_window.h"
#include "ui/rig_controller.h"
#include "ui/rig_menu.h"
#include "ui/rig_table_model.h"
#include "ui/rig_window.h"

using varnok::driving::WaitUntil;

int main(int argc, char* argv[]) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: varnok-screenshot OUTPUT.png [RIG.png]\n");
    return 2;
  }
  std::string others;
  if (!varnok::sim::OnlyLoopbackInterfaces(&others)) {
    std::fprintf(stderr, "run inside a private network namespace (found: %s)\n", others.c_str());
    return 2;
  }
  QApplication application(argc, argv);
  varnok::sim::SimulatorOptions options;
  options.nodeCount = argc == 3 ? 8 : 3;
  // The rig picture shows two other makers' Art-Net nodes among ours.
  options.artNetNodeCount = argc == 3 ? 2 : 0;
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
  if (argc == 3) {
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
  simulator.Stop();
  return saved ? 0 : 1;
}
