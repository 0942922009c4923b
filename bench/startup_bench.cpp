// Start-up and idle benchmarks of the varnok program, each beside the bare
// dialog (bench/bare_dialog.cpp: as many widgets of the same kinds, no
// logic) started the same way in the same run:
//  - start-up to the window shown: the monotonic time noted here before the
//    process is spawned, against the time the process prints once its window
//    has been exposed and painted (VARNOK_REPORT_SHOWN=1, ui/shown_report.h);
//    the median of --runs starts of each, taken in turns (target: within 1.3x);
//  - peak memory at that moment (VmHWM), median likewise (target: within 1.3x);
//  - idle CPU with the window open and no traffic: CPU time of all the
//    process's threads over --idle-seconds (target: at most 0.5 % of one core).
// Runs the programs under QT_QPA_PLATFORM=offscreen in a temporary folder
// (varnok reads and writes its settings file there). varnok opens its UDP
// socket: run this inside scripts/private-net.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_report.h"
#include "common/text_format.h"

extern char** environ;

namespace varnok::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Program {
  std::string name;
  std::string path;
};

struct ShownReport {
  double startMs = 0;
  long peakKib = 0;
  long widgets = 0;
  std::string size;
};

std::vector<char*> Environment(bool reportShown) {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "VARNOK_REPORT_SHOWN=", 20) != 0) env.push_back(*e);
  }
  static char kReport[] = "VARNOK_REPORT_SHOWN=1";
  if (reportShown) env.push_back(kReport);
  env.push_back(nullptr);
  return env;
}

// Starts the program with stdout to `stdoutFd` (or /dev/null) and stderr to
// /dev/null; returns its pid or -1.
pid_t Spawn(const Program& program, bool reportShown, int stdoutFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program.path.c_str()), nullptr};
  std::vector<char*> env = Environment(reportShown);
  pid_t child = -1;
  const int failed = posix_spawn(&child, program.path.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? child : -1;
}

// Reads the child's output until it ends or `timeout` passes.
std::string ReadAll(int fd, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string text;
  char buffer[256];
  while (Clock::now() < deadline) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::optional<ShownReport> StartOnce(const Program& program) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  const auto begin = Clock::now();
  const pid_t child = Spawn(program, true, pipeFds[1]);
  close(pipeFds[1]);
  if (child < 0) {
    close(pipeFds[0]);
    return std::nullopt;
  }
  const std::string output = ReadAll(pipeFds[0], std::chrono::seconds(30));
  close(pipeFds[0]);
  kill(child, SIGKILL);  // only if it is still there after a time-out
  int status = 0;
  waitpid(child, &status, 0);

  long long shownNs = 0;
  ShownReport report;
  char size[32] = "";
  if (std::sscanf(output.c_str(), "shown %lld %ld %ld %31s", &shownNs, &report.peakKib,
                  &report.widgets, size) != 4) {
    return std::nullopt;
  }
  const long long beginNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(begin.time_since_epoch()).count();
  report.startMs = static_cast<double>(shownNs - beginNs) / 1e6;
  report.size = size;
  return report;
}

// CPU time of every thread of the process, in nanoseconds.
double CpuNanoseconds(pid_t pid) {
  double total = 0;
  const std::string tasks = Format("/proc/%d/task", static_cast<int>(pid));
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
    double ns = 0;
    if (schedstat >> ns) total += ns;
  }
  closedir(dir);
  return total;
}

struct Options {
  int runs = 10;
  int idleSeconds = 20;
  int settleSeconds = 3;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--runs") options.runs = std::max(value, 1);
    if (name == "--idle-seconds") options.idleSeconds = std::max(value, 1);
    if (name == "--settle-seconds") options.settleSeconds = std::max(value, 0);
  }
  return options;
}

void MeasureStartUp(const Program& ours, const Program& reference, int runs) {
  std::vector<double> times[2], memory[2];
  long widgets[2] = {0, 0};
  std::string sizes[2];
  const Program* programs[2] = {&ours, &reference};
  // One start of each first, so that both find their libraries in the page cache.
  for (const Program* program : programs) StartOnce(*program);
  for (int run = 0; run < runs; ++run) {
    for (int k = 0; k < 2; ++k) {
      const auto report = StartOnce(*programs[k]);
      if (!report) {
        std::printf("%s did not report its window shown\n", programs[k]->name.c_str());
        continue;
      }
      times[k].push_back(report->startMs);
      memory[k].push_back(static_cast<double>(report->peakKib));
      widgets[k] = report->widgets;
      sizes[k] = report->size;
    }
  }
  if (times[0].empty() || times[1].empty()) {
    PrintResult("start-up to window shown (median)", "no report", "no report", -1, "<= 1.30x",
                false);
    return;
  }
  for (int k = 0; k < 2; ++k) {
    std::printf(
        "%s: %zu starts, window %s with %ld widgets; start-up ms min %.1f median %.1f "
        "max %.1f; peak KiB median %.0f\n",
        programs[k]->name.c_str(), times[k].size(), sizes[k].c_str(), widgets[k],
        Quantile(times[k], 0), Quantile(times[k], 0.5), Quantile(times[k], 1),
        Quantile(memory[k], 0.5));
  }
  if (widgets[0] != widgets[1] || sizes[0] != sizes[1]) {
    std::printf("warning: the reference differs from varnok in widgets or size\n");
  }
  const double time[2] = {Quantile(times[0], 0.5), Quantile(times[1], 0.5)};
  const double rss[2] = {Quantile(memory[0], 0.5) / 1024, Quantile(memory[1], 0.5) / 1024};
  PrintResult("start-up to window shown (median)", Format("%.1f ms", time[0]),
              Format("%.1f ms bare dialog", time[1]), time[0] / time[1], "<= 1.30x",
              time[0] <= 1.3 * time[1]);
  PrintResult("peak memory at window shown (median)", Format("%.1f MiB", rss[0]),
              Format("%.1f MiB bare dialog", rss[1]), rss[0] / rss[1], "<= 1.30x",
              rss[0] <= 1.3 * rss[1]);
}

void MeasureIdleCpu(const Program& ours, const Program& reference, const Options& options) {
  // Both at once: they are idle, and the two cores keep them apart.
  const pid_t pids[2] = {Spawn(ours, false, -1), Spawn(reference, false, -1)};
  std::this_thread::sleep_for(std::chrono::seconds(options.settleSeconds));
  double before[2], after[2];
  for (int k = 0; k < 2; ++k) before[k] = pids[k] > 0 ? CpuNanoseconds(pids[k]) : -1;
  const auto begin = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(options.idleSeconds));
  for (int k = 0; k < 2; ++k) after[k] = pids[k] > 0 ? CpuNanoseconds(pids[k]) : -1;
  const double wallNs = static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count());
  double percent[2];
  bool alive[2];
  for (int k = 0; k < 2; ++k) {
    int status = 0;
    alive[k] = pids[k] > 0 && waitpid(pids[k], &status, WNOHANG) == 0 && before[k] >= 0 &&
               after[k] >= before[k];
    percent[k] = alive[k] ? 100.0 * (after[k] - before[k]) / wallNs : -1;
    if (pids[k] > 0) {
      kill(pids[k], SIGTERM);
      waitpid(pids[k], &status, 0);
    }
  }
  std::printf("idle CPU over %d s after %d s settling: varnok %.3f %%, bare dialog %.3f %%\n",
              options.idleSeconds, options.settleSeconds, percent[0], percent[1]);
  PrintResult("idle CPU, window open, no traffic",
              alive[0] ? Format("%.3f %% of a core", percent[0]) : "did not run",
              alive[1] ? Format("%.3f %% bare dialog", percent[1]) : "did not run", -1, "<= 0.5 %",
              alive[0] && percent[0] <= 0.5);
}

}  // namespace
}  // namespace varnok::bench

int main(int argc, char** argv) {
  using namespace varnok::bench;
  const Options options = ParseOptions(argc, argv);
  const Program ours{"varnok", VARNOK_BINARY_DIR "/varnok"};
  const Program reference{"bare dialog", VARNOK_BINARY_DIR "/bench/bare_dialog"};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  std::string folder = (std::filesystem::temp_directory_path() / "varnok-startup-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) {
    std::perror("temporary folder");
    return 1;
  }
  MeasureStartUp(ours, reference, options.runs);
  MeasureIdleCpu(ours, reference, options);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
