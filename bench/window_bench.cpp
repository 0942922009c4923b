// Benchmarks of the real window (offscreen) with the real endpoint and
// receiver, driven in-process as a user drives it, each beside its reference
// in the same run:
//  - a fader move to its ArtDmx leaving the socket: from QSlider::setValue to
//    a socket bound at the node port on 127.0.0.1 holding the 530-byte
//    datagram with the new level; against a plain sendto of 530 bytes to the
//    same socket (target: median at most 2 ms);
//  - Discover answered by 1000 simulated nodes: all 1000 listed, the last
//    within 1.1x the bound the receiver's 5 ms pause sets (1000 x 5 ms);
//  - a 1 MiB upload to one simulated node with no added delay: the node's
//    bootloader conversation (BootRequest to StartProgram) within 1.1x the
//    bound 1024 blocks x 5 ms.
// Everything sends datagrams: run it inside scripts/private-net.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/control_ids.h"
#include "bench/bench_report.h"
#include "bench/process_figures.h"
#include "common/text_format.h"
#include "sim/loopback_only.h"
#include "sim/simulator.h"
#include "tests/support/srec_image_file.h"
#include "tests/support/window_driving.h"
#include "ui/config_app.h"
#include "ui/qt_settings_window.h"

namespace varnok::bench {
namespace {

constexpr PortConfig kPorts{};  // the real ports: the namespace is private
constexpr double kReceiverPauseMs = 5.0;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return driving::WaitUntil(done, timeout, std::chrono::milliseconds(1));
}

void Settle(std::chrono::milliseconds time) {
  WaitUntil([] { return false; }, time);
}

struct ModalAnswerer : driving::ModalAnswerer {
  ModalAnswerer() : driving::ModalAnswerer(std::chrono::milliseconds(10)) {}
};

// The tool as a user starts it, with its settings file in `folder`.
class Tool {
 public:
  explicit Tool(const std::filesystem::path& folder)
      : app_(std::make_unique<ConfigApp>(kPorts, (folder / "Varnok.cfg").string())) {
    started_ = app_->Start();
    if (started_) app_->window().show();
  }
  bool started() const { return started_; }
  QtSettingsWindow& window() { return app_->window(); }
  void Click(int id) {
    if (auto* button = qobject_cast<QAbstractButton*>(window().Control(id))) button->click();
  }
  void TypeInto(int id, const std::string& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(window().Control(id))) {
      edit->setText(QString::fromStdString(text));
    }
  }

 private:
  std::unique_ptr<ConfigApp> app_;
  bool started_ = false;
};

// A UDP socket bound at the node port on 127.0.0.1: where the ArtDmx lands.
class NodeSocket {
 public:
  NodeSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kPorts.nodePort);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~NodeSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Drain() {
    std::uint8_t buffer[2048];
    while (recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
  }
  // Waits for a 530-byte datagram whose first channel holds `level`.
  bool ReceiveArtDmx(std::uint8_t level) {
    std::uint8_t buffer[2048];
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < deadline) {
      pollfd waiting{fd_, POLLIN, 0};
      if (poll(&waiting, 1, 100) <= 0) continue;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n == 530 && buffer[18] == level) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
};

void MeasureFaderToArtDmx(const std::filesystem::path& folder, int moves) {
  NodeSocket node;
  Tool tool(folder);
  auto* fader = qobject_cast<QSlider*>(tool.window().Control(ctl::kFaders[0]));
  if (!node.ok() || !tool.started() || fader == nullptr) {
    PrintResult("fader move to ArtDmx on the wire (median)", "no run", "-", -1, "<= 2 ms", false);
    return;
  }
  tool.TypeInto(ctl::kBoardIp, "127.0.0.1");
  tool.Click(ctl::kDiscover);  // takes the target address; nobody answers
  Settle(std::chrono::milliseconds(300));

  std::vector<double> ours, reference;
  int lost = 0;
  int position = fader->value();
  for (int i = 0; i < moves; ++i) {
    position = (position + 37) % 256;  // always a new position, so every move sends
    node.Drain();
    const auto begin = Clock::now();
    fader->setValue(position);
    if (node.ReceiveArtDmx(static_cast<std::uint8_t>(255 - position))) {
      ours.push_back(MsBetween(begin, Clock::now()));
    } else {
      ++lost;
    }
    // Repaints and the tick's repeats run between moves, as they do for a user.
    QApplication::processEvents();
  }

  // The floor: the same datagram through a plain socket to the same place.
  const int plain = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPorts.nodePort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::uint8_t datagram[530] = {};
  for (int i = 0; i < moves; ++i) {
    datagram[18] = static_cast<std::uint8_t>(i);
    node.Drain();
    const auto begin = Clock::now();
    sendto(plain, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (node.ReceiveArtDmx(datagram[18])) reference.push_back(MsBetween(begin, Clock::now()));
  }
  close(plain);

  const double median = Quantile(ours, 0.5);
  const double referenceMedian = Quantile(reference, 0.5);
  std::printf(
      "fader to ArtDmx: %zu moves, %d without their datagram; ms median %.3f p95 %.3f "
      "max %.3f; plain sendto median %.3f p95 %.3f\n",
      ours.size(), lost, median, Quantile(ours, 0.95), Quantile(ours, 1), referenceMedian,
      Quantile(reference, 0.95));
  PrintResult("fader move to ArtDmx on the wire (median)", Format("%.3f ms", median),
              Format("%.3f ms plain sendto", referenceMedian),
              referenceMedian > 0 ? median / referenceMedian : -1, "<= 2 ms",
              !ours.empty() && lost == 0 && median <= 2.0);
  PrintResult("fader move to ArtDmx on the wire (p95)", Format("%.3f ms", Quantile(ours, 0.95)),
              Format("%.3f ms plain sendto", Quantile(reference, 0.95)), -1, "(recorded)",
              !ours.empty() && lost == 0);
}

// What one 5 ms pause really lasts here, slept as the receiver thread sleeps
// it (on a thread of its own with a timer slack of 1 ns): the part of the
// excess over the bounds below that the operating system adds, measured in
// the same run.
void PrintMeasuredPause() {
  constexpr int kPauses = 200;
  double pause = 0;
  std::thread sleeper([&pause] {
    prctl(PR_SET_TIMERSLACK, 1UL);
    const auto begin = Clock::now();
    for (int i = 0; i < kPauses; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pause = MsBetween(begin, Clock::now()) / kPauses;
  });
  sleeper.join();
  std::printf("a 5 ms pause lasts %.3f ms here (1000 of them: %.0f ms, 1024: %.0f ms)\n", pause,
              1000 * pause, 1024 * pause);
}

// CPU time of the calling thread so far, in milliseconds.
double ThreadCpuMs() {
  std::ifstream schedstat("/proc/thread-self/schedstat");
  double ns = 0;
  schedstat >> ns;
  return ns / 1e6;
}

void RaiseOpenFileLimit(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = std::min(std::max(limit.rlim_cur, wanted), limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

void MeasureDiscover(const std::filesystem::path& folder, int nodes) {
  const std::string figure = Format("Discover, %d nodes listed (last entry)", nodes);
  const double bound = nodes * kReceiverPauseMs;
  const std::string target = Format("<= 1.10x (%.0f ms)", 1.1 * bound);
  RaiseOpenFileLimit(static_cast<rlim_t>(nodes) + 1024);  // a socket per node

  sim::SimulatorOptions options;
  options.nodeCount = nodes;
  options.port = kPorts.nodePort;
  sim::Simulator simulator(options);
  std::string error;
  const auto openBegin = Clock::now();
  if (!simulator.Open(&error)) {
    std::printf("simulator: %s\n", error.c_str());
    PrintResult(figure, "no run", Format("%.0f ms bound", bound), -1, target, false);
    return;
  }
  std::printf("simulator with %d nodes opened in %.0f ms\n", nodes,
              MsBetween(openBegin, Clock::now()));
  simulator.Start();

  Tool tool(folder);
  auto* list = qobject_cast<QComboBox*>(tool.window().Control(ctl::kDeviceList));
  if (!tool.started() || list == nullptr) {
    PrintResult(figure, "no run", Format("%.0f ms bound", bound), -1, target, false);
    return;
  }
  Settle(std::chrono::milliseconds(300));
  // The moment the last entry arrives, taken as the list grows.
  Clock::time_point lastEntry;
  int ticks = 0;
  QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                   [&] { lastEntry = Clock::now(); });
  QTimer tickCounter;  // the window's own timer runs beside it: is the loop alive?
  QObject::connect(&tickCounter, &QTimer::timeout, [&] { ++ticks; });
  tickCounter.start(100);

  const double cpuBefore = ThreadCpuMs();
  const auto begin = Clock::now();
  tool.Click(ctl::kDiscover);
  WaitUntil([&] { return list->count() >= nodes; },
            std::chrono::milliseconds(static_cast<int>(bound * 4) + 10000));
  const double elapsed = MsBetween(begin, lastEntry);
  const double waited = MsBetween(begin, Clock::now());
  const double uiCpu = ThreadCpuMs() - cpuBefore;
  Settle(std::chrono::milliseconds(1000));  // late or doubled replies would show now
  std::set<std::string> distinct;
  for (int i = 0; i < list->count(); ++i) distinct.insert(list->itemText(i).toStdString());
  const int listed = list->count();
  std::printf(
      "Discover: %d entries (%zu distinct) of %d nodes; last after %.0f ms; "
      "%d ticks of a 100 ms timer in %.0f ms; user-interface thread busy %.0f ms\n",
      listed, distinct.size(), nodes, elapsed, ticks, waited, uiCpu);
  simulator.Stop();
  const bool allListed = listed == nodes && static_cast<int>(distinct.size()) == nodes;
  PrintResult(figure, allListed ? Format("%.0f ms", elapsed) : Format("%d listed", listed),
              Format("%.0f ms bound", bound), elapsed / bound, target,
              allListed && elapsed <= 1.1 * bound);
}

void MeasureUpload(const std::filesystem::path& folder) {
  constexpr int kBlocks = 1024;
  const std::string figure = "1 MiB upload, BootRequest to StartProgram";
  const double bound = kBlocks * kReceiverPauseMs;
  const std::string target = Format("<= 1.10x (%.0f ms)", 1.1 * bound);

  sim::SimulatorOptions options;
  options.nodeCount = 1;
  options.port = kPorts.nodePort;
  sim::Simulator simulator(options);
  std::string error;
  Tool tool(folder);
  if (!simulator.Open(&error) || !tool.started()) {
    PrintResult(figure, "no run", Format("%.0f ms bound", bound), -1, target, false);
    return;
  }
  simulator.Start();
  tool.TypeInto(ctl::kBoardIp, FormatIpv4(options.baseAddress));
  tool.Click(ctl::kDiscover);  // takes the target address
  WaitUntil([&] { return tool.window().ListCount(ctl::kDeviceList) == 1; },
            std::chrono::seconds(10));
  Settle(std::chrono::milliseconds(800));  // the refresh that follows the first entry

  // S2 records cannot write address 0xFFFFF; the image rounds up to 1 MiB.
  Bytes image(0xFFFFF);
  std::mt19937 random(11);
  for (auto& b : image) b = static_cast<std::uint8_t>(random() % 255);
  const auto path = folder / "firmware.srec";
  driving::WriteSrecImage(path, image);

  // The node's side of the conversation, timed as it happens.
  Clock::time_point entered, started;
  std::atomic<bool> watched{false};
  std::thread watcher([&] {
    const auto patience = std::chrono::seconds(120);
    simulator.WaitUntil([](auto nodes) { return nodes[0].inBootloader; }, patience);
    entered = Clock::now();
    simulator.WaitUntil([](auto nodes) { return nodes[0].startCrcReceived != 0; }, patience);
    started = Clock::now();
    watched = true;
  });

  ModalAnswerer answerer;
  answerer.fileToOpen = path.string();
  const auto begin = Clock::now();
  tool.Click(ctl::kUploadFirmware);
  const auto ended = [&] { return driving::UploadEnded(answerer.texts); };
  WaitUntil(ended, std::chrono::seconds(120));
  const double whole = MsBetween(begin, Clock::now());
  watcher.join();
  simulator.Stop();

  const sim::SimNode node = simulator.NodeSnapshot(0);
  const bool flashed = node.startCrcMatched && node.flash.size() >= image.size() &&
                       std::equal(image.begin(), image.end(), node.flash.begin());
  const bool succeeded = !answerer.texts.empty() && answerer.texts.back() == "Upload Successful !";
  const double elapsed = watched ? MsBetween(entered, started) : -1;
  std::printf(
      "upload: %s, %d blocks written, flash %s; bootloader conversation %.0f ms "
      "(%.3f ms a block); click to last message %.0f ms\n",
      answerer.texts.empty() ? "no message" : answerer.texts.back().c_str(), node.blocksWritten,
      flashed ? "matches" : "DIFFERS", elapsed, elapsed / kBlocks, whole);
  PrintResult(figure, succeeded && flashed ? Format("%.0f ms", elapsed) : "failed",
              Format("%.0f ms bound", bound), elapsed / bound, target,
              succeeded && flashed && elapsed <= 1.1 * bound);
}

}  // namespace
}  // namespace varnok::bench

int main(int argc, char** argv) {
  using namespace varnok;
  std::string others;
  if (!sim::OnlyLoopbackInterfaces(&others)) {
    std::fprintf(stderr, "run inside scripts/private-net (found interfaces: %s)\n", others.c_str());
    return 2;
  }
  int moves = 1000;
  int nodes = 1000;
  std::string only;  // fader, discover or upload; empty for all three
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--moves") moves = std::max(std::atoi(argv[i + 1]), 1);
    if (name == "--nodes") nodes = std::max(std::atoi(argv[i + 1]), 1);
    if (name == "--only") only = argv[i + 1];
  }
  const auto wanted = [&only](const char* figure) { return only.empty() || only == figure; };
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);

  std::string folder =
      (std::filesystem::temp_directory_path() / "varnok-window-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("temporary folder");
    return 1;
  }
  // Every broadcast goes where it does for anyone, whatever the user chose in the Network menu.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder));
  if (wanted("fader")) bench::MeasureFaderToArtDmx(folder, moves);
  if (wanted("discover") || wanted("upload")) bench::PrintMeasuredPause();
  if (wanted("discover")) bench::MeasureDiscover(folder, nodes);
  if (wanted("upload")) bench::MeasureUpload(folder);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
