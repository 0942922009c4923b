// varnok-cli upgrade of many simulated nodes: the program started as a user
// starts it, against zoridu-sim's core in this process, inside a private
// network namespace. Each simulated node takes --delay ms to answer a frame,
// as a node's flash takes its time; the fleet figure is compared with one
// node flashed alone in the same run.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "bench/bench_report.h"
#include "bench/cli_program.h"
#include "common/text_format.h"
#include "tests/support/srec_image_file.h"

namespace varnok::bench {
namespace {

// S2 records cannot write address 0xFFFFF; the image rounds up to 1 MiB.
constexpr std::size_t kImageBytes = 0xFFFFF;

std::string WriteImage() {
  std::mt19937 random(11);
  std::vector<std::uint8_t> image(kImageBytes);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random() % 255);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("varnok-upgrade-bench-" + std::to_string(::getpid()) + ".srec"))
                               .string();
  driving::WriteSrecImage(path, image);
  return path;
}

// The peak resident set of a running program, sampled from /proc while it
// runs. (A spawned child's rusage would count the spawning process's own
// memory from before the exec.)
class PeakSampler {
 public:
  void Watch(pid_t child) {
    thread_ = std::thread([this, child] {
      while (!stop_) {
        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        std::string line;
        while (std::getline(status, line)) {
          if (line.rfind("VmHWM:", 0) == 0)
            peakKiB_ = std::max(peakKiB_.load(), std::atol(line.c_str() + 6));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  long Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peakKiB_;
  }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long> peakKiB_{0};
};

struct Upgrade {
  double ms = 0;
  long peakKiB = 0;
  int ok = 0;
  int rows = 0;
  int status = -1;
};

Upgrade RunUpgrade(const std::vector<std::string>& arguments) {
  PeakSampler sampler;
  const auto [run, ms] = RunCliTimed(arguments, [&](pid_t child) { sampler.Watch(child); });
  Upgrade result;
  result.ms = ms;
  result.peakKiB = sampler.Stop();
  result.status = run.status;
  const nlohmann::json rows = nlohmann::json::parse(run.out, nullptr, false);
  if (rows.is_array()) {
    result.rows = static_cast<int>(rows.size());
    for (const auto& row : rows) result.ok += row["result"] == "ok" ? 1 : 0;
  }
  if (run.status != 0 && result.rows > 0) std::printf("status %d\n%s", run.status, run.err.c_str());
  return result;
}

bool AllFlashed(const sim::Simulator& simulator) {
  for (int i = 0; i < simulator.NodeCount(); ++i) {
    if (!simulator.NodeSnapshot(i).startCrcMatched) return false;
  }
  return true;
}

// Nodes that each take `delayMs` to answer a frame.
std::unique_ptr<sim::Simulator> StartSlowNodes(int nodes, int delayMs) {
  sim::SimulatorOptions options;
  options.nodeCount = nodes;
  options.faults.replyDelayMs = delayMs;
  return StartSimulator(options);
}

void MeasureFleet(const std::string& image, int nodes, int delayMs) {
  const std::string figure =
      Format("varnok-cli upgrade, 1 MiB to %d nodes (--jobs %d)", nodes, nodes);
  const std::string memoryFigure =
      Format("varnok-cli upgrade, peak memory growth, %d nodes", nodes);
  auto simulator = StartSlowNodes(nodes, delayMs);
  if (!simulator) return;

  // The program's own footprint: the same program listening for 300 ms on a
  // port where no node answers, with no image.
  const long baseKiB =
      RunUpgrade({"--quiet", "--node-port", "9", "discover", "--wait", "300"}).peakKiB;

  const Upgrade alone = RunUpgrade({"--quiet", "upgrade", image, "127.0.0.2", "--yes", "--json"});
  const Upgrade fleet = RunUpgrade(
      {"--quiet", "upgrade", image, "--all", "--yes", "--json", "--jobs", std::to_string(nodes)});
  const long peakKiB = fleet.peakKiB;
  const bool flashed = AllFlashed(*simulator);
  simulator->Stop();

  std::printf(
      "one node alone: %.0f ms (%d ok); %d nodes: %.0f ms (%d of %d ok); every flash "
      "matches: %s\n",
      alone.ms, alone.ok, nodes, fleet.ms, fleet.ok, fleet.rows, flashed ? "yes" : "no");
  const bool done = alone.ok == 1 && fleet.ok == nodes && flashed;
  const double ratio = fleet.ms / alone.ms;
  PrintResult(figure, done ? Format("%.0f ms", fleet.ms) : Format("%d ok", fleet.ok),
              Format("%.0f ms one node alone", alone.ms), ratio, "<= 1.50x", done && ratio <= 1.5);

  const long growthKiB = peakKiB - baseKiB;
  const long boundKiB = static_cast<long>((kImageBytes + 1) / 1024) + 1024 + 64L * nodes;
  std::printf(
      "peak resident: %ld KiB with %d nodes, %ld KiB with one; the program with no image "
      "and no node: %ld KiB\n",
      peakKiB, nodes, alone.peakKiB, baseKiB);
  PrintResult(memoryFigure, Format("%ld KiB", growthKiB),
              Format("%ld KiB image + 1 MiB + 64 KiB a node", boundKiB),
              static_cast<double>(growthKiB) / static_cast<double>(boundKiB),
              "<= image + 1 MiB + 64 KiB/node", done && growthKiB <= boundKiB);
}

void MeasureMany(const std::string& image, int nodes, int jobs, int delayMs) {
  const std::string figure =
      Format("varnok-cli upgrade, 1 MiB to %d nodes (--jobs %d)", nodes, jobs);
  auto simulator = StartSlowNodes(nodes, delayMs);
  if (!simulator) return;
  const Upgrade many = RunUpgrade(
      {"--quiet", "upgrade", image, "--all", "--yes", "--json", "--jobs", std::to_string(jobs)});
  const bool flashed = AllFlashed(*simulator);
  simulator->Stop();
  std::printf("%d nodes, %d at once: %.0f ms, %d of %d ok; every flash matches: %s\n", nodes, jobs,
              many.ms, many.ok, many.rows, flashed ? "yes" : "no");
  const bool done = many.status == 0 && many.ok == nodes && flashed;
  PrintResult(figure, done ? Format("%.0f ms", many.ms) : Format("%d ok", many.ok), "-", -1,
              "all ok", done);
}

}  // namespace
}  // namespace varnok::bench

int main(int argc, char** argv) {
  using namespace varnok::bench;
  if (!InPrivateNetwork()) return 2;
  const int fleet = NumberArgument(argc, argv, "--fleet", 50, 1);
  const int many = NumberArgument(argc, argv, "--many", 200, 0);
  const int jobs = NumberArgument(argc, argv, "--jobs", 50, 1);
  const int delayMs = NumberArgument(argc, argv, "--delay", 5, 0);
  RaiseOpenFileLimit(static_cast<rlim_t>(std::max(fleet, many)) + 1024);
  const std::string image = WriteImage();
  MeasureFleet(image, fleet, delayMs);
  if (many > 0) MeasureMany(image, many, jobs, delayMs);
  std::filesystem::remove(image);
  return 0;
}
