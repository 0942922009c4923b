// Benchmark of the window's DMX monitor under a full network: the real main
// window and its DMX monitor (offscreen) in this process, the universes
// table open and the level grid of one sACN universe shown, while a
// zoridu-sim process of its own (so that its CPU and memory are not counted
// here) sends --sacn sACN universes (multicast, announced by universe
// discovery, so the monitor joins their groups itself) and --artdmx Art-Net
// universes, each at --rate packets/s, for --seconds:
//  - CPU of this process over the run, as a share of one core; target at
//    most 25 %;
//  - the grid redrawn: frames a second over the run; target at least 20;
//  - a click on another row of the universes table, every 250 ms, timed
//    until the grid is redrawn with that universe's levels; target p95 at
//    most 50 ms;
//  - resident memory at the end, beside the main window alone before the
//    monitor opened; target at most + 16 MiB.
// Everything sends datagrams: run it inside scripts/private-net.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/process_figures.h"
#include "common/text_format.h"
#include "tests/support/window_driving.h"
#include "ui/config_app.h"
#include "ui/dmx_monitor_dialog.h"
#include "ui/dmx_monitor_host.h"
#include "ui/dmx_universe_table_model.h"
#include "ui/level_grid.h"
#include "ui/qt_settings_window.h"

extern char** environ;

namespace varnok::bench {
namespace {

constexpr PortConfig kPorts{};  // the real ports: the namespace is private

struct Load {
  int sacn = 256;
  int artDmx = 256;
  int rate = 44;
  int seconds = 20;
};

// The simulator sending, as a program of its own; stopped when this ends.
class SenderProcess {
 public:
  explicit SenderProcess(const Load& load) {
    const std::vector<std::string> words = {VARNOK_SIM_PATH,
                                            "--nodes",
                                            "0",
                                            "--send-sacn",
                                            std::to_string(load.sacn),
                                            "--send-artdmx",
                                            std::to_string(load.artDmx),
                                            "--send-rate",
                                            std::to_string(load.rate),
                                            "--send-seconds",
                                            std::to_string(load.seconds + 5),
                                            "--quiet"};
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~SenderProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Counts the grid's frames, and times a click until the first frame that
// shows the universe it chose.
class GridFrames : public QObject {
 public:
  explicit GridFrames(DmxMonitorDialog& dialog) : dialog_(dialog) {
    dialog.grid()->table()->viewport()->installEventFilter(this);
  }
  int frames = 0;
  std::vector<double> clickMs;

  void Clicked(DmxMonitorDialog::Chosen target) {
    target_ = target;
    clickedAt_ = Clock::now();
  }
  bool Waiting() const { return target_.has_value(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++frames;
      if (target_ && dialog_.chosen() == *target_) {
        clickMs.push_back(MsBetween(clickedAt_, Clock::now()));
        target_.reset();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  DmxMonitorDialog& dialog_;
  std::optional<DmxMonitorDialog::Chosen> target_;
  Clock::time_point clickedAt_;
};

// A press and a release at the middle of the row, posted as the platform
// posts a user's click.
void PostClick(QTableView& table, int row) {
  const QRect cell = table.visualRect(table.model()->index(row, 0));
  const QPointF at = cell.center();
  const QPointF global = table.viewport()->mapToGlobal(at);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QApplication::postEvent(
        table.viewport(),
        new QMouseEvent(type, at, global, Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier));
  }
}

// The universe a row of the table (as sorted and filtered) shows.
DmxMonitorDialog::Chosen UniverseOfRow(const DmxMonitorDialog& dialog, int row) {
  const int source = dialog.proxy()->mapToSource(dialog.proxy()->index(row, 0)).row();
  const monitor::UniverseView& universe =
      dialog.universeModel().universes()[static_cast<std::size_t>(source)];
  return {universe.protocol, universe.number};
}

int Run(const Load& load) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / Format("varnok-monitor-bench-%d", getpid());
  std::filesystem::create_directories(folder);
  // The namespace's loopback carries the sACN groups, as a show network does.
  if (std::system("ip link set lo multicast on && ip route replace 224.0.0.0/4 dev lo") != 0) {
    PrintResult("DMX monitor window", "no multicast", "-", -1, "-", false);
    return 1;
  }
  auto app = std::make_unique<ConfigApp>(kPorts, (folder / "Varnok.cfg").string());
  if (!app->Start()) {
    PrintResult("DMX monitor window", "no start", "-", -1, "-", false);
    return 1;
  }
  app->window().show();
  RunIdle(std::chrono::seconds(1));
  const long kibWithout = ResidentKib();

  app->monitor().Show();
  DmxMonitorDialog* dialog = app->monitor().dialog();
  if (dialog == nullptr) return 1;
  dialog->resize(1280, 900);
  SenderProcess sender(load);
  const int universes = load.sacn + load.artDmx;
  const bool heard =
      sender.started() && driving::WaitUntil(
                              [&] {
                                dialog->RefreshTables();
                                return dialog->proxy()->rowCount() >= universes;
                              },
                              std::chrono::seconds(15), std::chrono::milliseconds(50));
  if (!heard) {
    PrintResult("DMX monitor window",
                Format("%d universes of %d", dialog->proxy()->rowCount(), universes), "-", -1, "-",
                false);
    return 1;
  }
  dialog->Choose(monitor::Protocol::kSacn, 1);
  RunIdle(std::chrono::milliseconds(500));

  GridFrames grid(*dialog);
  QTableView& table = *dialog->universes();
  // Rows to click: the ones the table shows without scrolling.
  const int visibleRows = std::max(2, std::min(table.rowAt(table.viewport()->height() - 1), 20));
  QTimer clicker;
  int clicks = 0;
  int next = 0;
  int lost = 0;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    if (grid.Waiting()) ++lost;  // the last one never showed
    // The next row down that shows another universe than the grid does.
    int row = next % visibleRows;
    while (UniverseOfRow(*dialog, row) == dialog->chosen()) row = (row + 1) % visibleRows;
    next = row + 1;
    ++clicks;
    grid.Clicked(UniverseOfRow(*dialog, row));
    PostClick(table, row);
  });
  const double cpuBefore = ProcessCpuMs();
  const int framesBefore = grid.frames;
  const auto begin = Clock::now();
  clicker.start(250);
  RunIdle(std::chrono::seconds(load.seconds));
  clicker.stop();
  const double wallMs = MsBetween(begin, Clock::now());
  const double cpuPercent = 100.0 * (ProcessCpuMs() - cpuBefore) / wallMs;
  const double fps = (grid.frames - framesBefore) * 1000.0 / wallMs;
  const long kibWith = ResidentKib();

  std::printf("%d universes shown; %d clicks, %zu answered; ms median %.1f p95 %.1f max %.1f\n",
              dialog->proxy()->rowCount(), clicks, grid.clickMs.size(), Quantile(grid.clickMs, 0.5),
              Quantile(grid.clickMs, 0.95), Quantile(grid.clickMs, 1));
  const std::string traffic =
      Format("%d sACN + %d Art-Net universes at %d/s", load.sacn, load.artDmx, load.rate);
  PrintResult(Format("DMX monitor window, %s: CPU", traffic.c_str()),
              Format("%.1f %% of a core", cpuPercent), "-", -1, "<= 25 %", cpuPercent <= 25);
  PrintResult("DMX monitor window: level grid frames a second", Format("%.1f", fps), "-", -1,
              ">= 20", fps >= 20);
  const double p95 = Quantile(grid.clickMs, 0.95);
  PrintResult("DMX monitor window: a click on a universe to its levels shown (p95)",
              Format("%.1f ms", p95), Format("%.1f ms median", Quantile(grid.clickMs, 0.5)), -1,
              "<= 50 ms", !grid.clickMs.empty() && lost == 0 && p95 <= 50);
  PrintResult("DMX monitor window: resident memory", Format("%.1f MiB", kibWith / 1024.0),
              Format("%.1f MiB main window alone", kibWithout / 1024.0), -1, "<= alone + 16 MiB",
              kibWith <= kibWithout + 16 * 1024);

  app.reset();
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace
}  // namespace varnok::bench

int main(int argc, char** argv) {
  varnok::bench::Load load;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--sacn") == 0) load.sacn = value;
    if (std::strcmp(argv[i], "--artdmx") == 0) load.artDmx = value;
    if (std::strcmp(argv[i], "--rate") == 0) load.rate = value;
    if (std::strcmp(argv[i], "--seconds") == 0) load.seconds = value;
  }
  QApplication application(argc, argv);
  return varnok::bench::Run(load);
}
