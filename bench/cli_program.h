// What the benchmarks of varnok-cli share: they run inside a private
// network namespace, read `--name N` arguments, start the simulated nodes
// in this process and time the program started as a user starts it.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_report.h"
#include "common/text_format.h"
#include "sim/loopback_only.h"
#include "sim/simulator.h"
#include "tests/cli/cli_process.h"

namespace varnok::bench {

// False, with the reason on standard error, outside a private namespace:
// the simulated nodes and the program must not reach a real network.
inline bool InPrivateNetwork() {
  std::string others;
  if (sim::OnlyLoopbackInterfaces(&others)) return true;
  std::fprintf(stderr, "run inside scripts/private-net (found interfaces: %s)\n", others.c_str());
  return false;
}

// The number after `name` in "--name N" pairs (the last one given), at
// least `least`; `fallback` when it is not given.
inline int NumberArgument(int argc, char** argv, std::string_view name, int fallback, int least) {
  int value = fallback;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (name == argv[i]) value = std::max(std::atoi(argv[i + 1]), least);
  }
  return value;
}

// A socket per simulated node, and the program's own.
inline void RaiseOpenFileLimit(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = std::min(std::max(limit.rlim_cur, wanted), limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The simulated nodes, opened and answering; nothing, with the reason
// printed, when they cannot be opened.
inline std::unique_ptr<sim::Simulator> StartSimulator(const sim::SimulatorOptions& options) {
  auto simulator = std::make_unique<sim::Simulator>(options);
  std::string error;
  if (!simulator->Open(&error)) {
    std::printf("simulator: %s\n", error.c_str());
    return nullptr;
  }
  simulator->Start();
  return simulator;
}

// varnok-cli run to its end, and how long that took.
struct TimedCliRun {
  cli::testing::CliRun run;
  double ms = 0;
};
inline TimedCliRun RunCliTimed(const std::vector<std::string>& arguments,
                               const std::function<void(pid_t)>& started = {}) {
  const auto begin = std::chrono::steady_clock::now();
  TimedCliRun timed{cli::testing::RunCliProgram(arguments, started), 0};
  timed.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  return timed;
}

// The MACs of the nodes in varnok-cli's JSON array for which `complete`
// holds; none when the output is not such an array.
inline std::set<std::string> CompleteNodes(
    const std::string& output, const std::function<bool(const nlohmann::json&)>& complete) {
  const nlohmann::json listed = nlohmann::json::parse(output, nullptr, false);
  std::set<std::string> macs;
  if (!listed.is_array()) return macs;
  for (const auto& node : listed) {
    if (complete(node)) macs.insert(node["mac"].get<std::string>());
  }
  return macs;
}

// The figure of a run that must reach every node within `bound` ms: its
// time when it did, otherwise how many it reached (`reached`: "read").
inline void PrintBoundResult(const std::string& figure, const TimedCliRun& timed,
                             std::size_t complete, int nodes, const char* reached, double bound,
                             const std::string& target) {
  const bool all = timed.run.status == 0 && static_cast<int>(complete) == nodes;
  PrintResult(figure, all ? Format("%.0f ms", timed.ms) : Format("%zu %s", complete, reached),
              Format("%.0f ms bound", bound), timed.ms / bound, target, all && timed.ms <= bound);
}

}  // namespace varnok::bench
