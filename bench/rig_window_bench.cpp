// Benchmarks of the rig window: the real main window and rig window
// (offscreen) in this process, driven as a user drives them, against a rig of
// simulated nodes in a zoridu-sim process of its own (so that its memory and
// CPU are not counted here):
//  - Refresh of --nodes nodes: from the click to every row filled (firmware
//    version read), the first Refresh (rows added) and a second one (rows
//    updated in place); target at most 2.5 s;
//  - a click answered during a Refresh: a fader move posted to the event loop
//    every 20 ms while the rig is refreshed, timed until its ArtDmx reaches a
//    socket at the node port on 127.0.0.1; target p95 at most 50 ms;
//  - idle CPU of this process with the rig window open and every row shown,
//    no auto refresh, beside the same process before the rig window opened;
//    target at most 0.5 % of one core;
//  - resident memory with the rows, beside the main window alone; target at
//    most 1.2x + 10 MiB.
// Everything sends datagrams: run it inside scripts/private-net.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/control_ids.h"
#include "bench/bench_report.h"
#include "bench/process_figures.h"
#include "common/text_format.h"
#include "tests/support/window_driving.h"
#include "ui/config_app.h"
#include "ui/qt_settings_window.h"
#include "ui/rig_controller.h"
#include "ui/rig_table_model.h"
#include "ui/rig_window.h"
#include "ui/window_menu.h"

extern char** environ;

namespace varnok::bench {
namespace {

constexpr PortConfig kPorts{};  // the real ports: the namespace is private

// The simulated rig, as a program of its own; stopped when this ends.
class SimulatorProcess {
 public:
  explicit SimulatorProcess(int nodes) {
    rlimit limit{};  // a socket per node, inherited by the child
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(nodes) + 1024);
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    const std::string path = VARNOK_SIM_PATH;
    const std::string count = std::to_string(nodes);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--nodes"),
                    const_cast<char*>(count.c_str()), const_cast<char*>("--quiet"), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    // It lists its nodes once every socket is open.
    std::string text;
    char buffer[4096];
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    int lines = 0;
    while (pid_ > 0 && lines < nodes && Clock::now() < deadline) {
      pollfd waiting{pipeFds[0], POLLIN, 0};
      if (poll(&waiting, 1, 100) <= 0) continue;
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n' ? 1 : 0;
    }
    close(pipeFds[0]);
    ready_ = lines >= nodes;
  }
  ~SimulatorProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A packet socket on the namespace's loopback, read on a thread of its own:
// when an ArtDmx with each first channel level was first on the wire. (The
// simulated rig holds the node port, so the ArtDmx cannot be received there.)
class ArtDmxCatcher {
 public:
  ArtDmxCatcher() {
    fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    // It sees every reply of the rig too: room for all of them.
    const int bytes = 32 << 20;
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
    if (fd_ >= 0) reader_ = std::thread([this] { Read(); });
  }
  ~ArtDmxCatcher() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void Forget() {
    const std::lock_guard lock(mutex_);
    arrived_.fill(Clock::time_point{});
  }
  Clock::time_point ArrivalOf(std::uint8_t level) {
    const std::lock_guard lock(mutex_);
    return arrived_[level];
  }

 private:
  void Read() {
    std::uint8_t packet[2048];
    while (!stop_) {
      pollfd waiting{fd_, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const ssize_t n = recv(fd_, packet, sizeof packet, 0);
      if (n < 20) continue;
      const std::size_t ipHeader = (packet[0] & 0x0Fu) * 4u;
      constexpr std::size_t kArtDmx = 530;
      if (packet[9] != IPPROTO_UDP || static_cast<std::size_t>(n) != ipHeader + 8 + kArtDmx) {
        continue;
      }
      const std::uint8_t* udp = packet + ipHeader;
      const std::uint8_t* artnet = udp + 8;
      const bool toNodePort = ((udp[2] << 8) | udp[3]) == kPorts.nodePort;
      if (!toNodePort || std::memcmp(artnet, "Art-Net", 8) != 0 || artnet[9] != 0x50) continue;
      const auto now = Clock::now();
      const std::lock_guard lock(mutex_);
      if (arrived_[artnet[18]] == Clock::time_point{}) arrived_[artnet[18]] = now;
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::array<Clock::time_point, 256> arrived_{};
};

// Share of one core this process used while idle for `seconds`, in percent.
double IdleCpuPercent(int seconds) {
  const double cpuBefore = ProcessCpuMs();
  const auto begin = Clock::now();
  RunIdle(std::chrono::seconds(seconds));
  return 100.0 * (ProcessCpuMs() - cpuBefore) / MsBetween(begin, Clock::now());
}

bool AllRowsFilled(RigTableModel& model, int nodes) {
  if (model.rowCount() < nodes) return false;
  for (int row = 0; row < model.rowCount(); ++row) {
    if (model.index(row, RigTableModel::kFirmware).data().toString().isEmpty()) return false;
  }
  return true;
}

struct RefreshFigures {
  double ms = -1;
  std::vector<double> clickMs;
  int clicksLost = 0;
};

// One Refresh, with a fader move posted every 20 ms until it ends.
RefreshFigures TimedRefresh(ConfigApp& app, QSlider* fader, ArtDmxCatcher& catcher, int nodes) {
  RefreshFigures figures;
  std::vector<std::pair<std::uint8_t, Clock::time_point>> posted;
  catcher.Forget();
  int position = fader->value();
  const auto begin = Clock::now();
  app.rigWindow()->refreshButton()->click();
  const auto deadline = begin + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    if (!app.rig().Busy() && AllRowsFilled(app.rigModel(), nodes)) {
      figures.ms = MsBetween(begin, Clock::now());
      break;
    }
    if (posted.size() < 250) {
      position = (position + 1) % 256;
      const auto level = static_cast<std::uint8_t>(255 - position);
      posted.emplace_back(level, Clock::now());
      QMetaObject::invokeMethod(
          fader, [fader, position] { fader->setValue(position); }, Qt::QueuedConnection);
    }
    driving::WaitUntil([] { return false; }, std::chrono::milliseconds(20),
                       std::chrono::milliseconds(1));
  }
  driving::WaitUntil([] { return false; }, std::chrono::milliseconds(300),
                     std::chrono::milliseconds(1));
  for (const auto& [level, at] : posted) {
    const Clock::time_point arrival = catcher.ArrivalOf(level);
    if (arrival == Clock::time_point{} || arrival < at) {
      ++figures.clicksLost;
    } else {
      figures.clickMs.push_back(MsBetween(at, arrival));
    }
  }
  return figures;
}

int Run(int nodes, int idleSeconds) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / Format("varnok-rig-bench-%d", getpid());
  std::filesystem::create_directories(folder);
  ArtDmxCatcher catcher;
  auto app = std::make_unique<ConfigApp>(kPorts, (folder / "Varnok.cfg").string());
  auto* fader = qobject_cast<QSlider*>(app->window().Control(ctl::kFaders[0]));
  if (!catcher.ok() || !app->Start() || fader == nullptr) {
    PrintResult("rig window Refresh", "no run", "-", -1, "<= 2.5 s", false);
    return 1;
  }
  app->window().show();
  // The faders send to the typed address, where nothing listens.
  if (auto* edit = qobject_cast<QLineEdit*>(app->window().Control(ctl::kBoardIp))) {
    edit->setText(QStringLiteral("127.0.0.1"));
  }
  if (auto* discover = qobject_cast<QAbstractButton*>(app->window().Control(ctl::kDiscover))) {
    discover->click();
  }
  RunIdle(std::chrono::milliseconds(500));

  const double idleWithout = IdleCpuPercent(idleSeconds);
  const long kibWithout = ResidentKib();

  SimulatorProcess simulator(nodes);
  if (!simulator.ready()) {
    PrintResult("rig window Refresh", "no simulator", "-", -1, "<= 2.5 s", false);
    return 1;
  }
  app->rigMenu().showAction()->trigger();
  const RefreshFigures first = TimedRefresh(*app, fader, catcher, nodes);
  const RefreshFigures second = TimedRefresh(*app, fader, catcher, nodes);
  const RefreshFigures third = TimedRefresh(*app, fader, catcher, nodes);

  std::vector<double> clicks = first.clickMs;
  clicks.insert(clicks.end(), second.clickMs.begin(), second.clickMs.end());
  clicks.insert(clicks.end(), third.clickMs.begin(), third.clickMs.end());
  const int lost = first.clicksLost + second.clicksLost + third.clicksLost;
  std::printf(
      "Refresh of %d nodes: first %.0f ms (rows added), then %.0f ms and %.0f ms (in place)\n",
      nodes, first.ms, second.ms, third.ms);
  std::printf("clicks during Refresh: %zu answered, %d lost; ms median %.1f p95 %.1f max %.1f\n",
              clicks.size(), lost, Quantile(clicks, 0.5), Quantile(clicks, 0.95),
              Quantile(clicks, 1));

  RunIdle(std::chrono::milliseconds(500));
  const double idleWith = IdleCpuPercent(idleSeconds);
  const long kibWith = ResidentKib();
  std::printf("idle CPU %.3f %% with %d rows, %.3f %% before; resident %ld KiB with, %ld without\n",
              idleWith, app->rigModel().rowCount(), idleWithout, kibWith, kibWithout);

  const double worst = std::max(first.ms, std::max(second.ms, third.ms));
  const bool filled = first.ms >= 0 && second.ms >= 0 && third.ms >= 0;
  PrintResult(Format("rig window Refresh of %d nodes, all rows filled (slowest of 3)", nodes),
              filled ? Format("%.0f ms", worst) : "not filled", "-", -1, "<= 2500 ms",
              filled && worst <= 2500);
  const double p95 = Quantile(clicks, 0.95);
  PrintResult("click answered during the Refresh (p95)", Format("%.1f ms", p95),
              Format("%.1f ms median", Quantile(clicks, 0.5)), -1, "<= 50 ms",
              !clicks.empty() && lost == 0 && p95 <= 50);
  PrintResult(Format("idle CPU, rig window open with %d rows", nodes), Format("%.3f %%", idleWith),
              Format("%.3f %% main window alone", idleWithout), -1, "<= 0.5 %", idleWith <= 0.5);
  const double allowedKib = 1.2 * static_cast<double>(kibWithout) + 10 * 1024;
  PrintResult(Format("resident memory with %d rows", nodes), Format("%.1f MiB", kibWith / 1024.0),
              Format("%.1f MiB main window alone", kibWithout / 1024.0),
              kibWithout > 0 ? static_cast<double>(kibWith) / static_cast<double>(kibWithout) : -1,
              "<= 1.2x + 10 MiB", static_cast<double>(kibWith) <= allowedKib);

  app.reset();
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace
}  // namespace varnok::bench

int main(int argc, char** argv) {
  int nodes = 1000;
  int idleSeconds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--nodes") == 0) nodes = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idleSeconds = std::atoi(argv[i + 1]);
  }
  QApplication application(argc, argv);
  return varnok::bench::Run(std::max(1, nodes), std::max(1, idleSeconds));
}
