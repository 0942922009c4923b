// varnok-cli artnet list of many simulated standard Art-Net nodes: the
// program started as a user starts it, against zoridu-sim's core in this
// process, inside a private network namespace. Every node must be listed
// with every port (two BindIndex replies each) within --wait plus 0.5 s.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "bench/bench_report.h"
#include "common/text_format.h"
#include "sim/loopback_only.h"
#include "sim/simulator.h"
#include "tests/cli/cli_process.h"

namespace varnok::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The simulated nodes listen here; the tool keeps its own port (both
// would otherwise bind 6454 on this one machine).
constexpr std::uint16_t kNodePort = 6454;
constexpr std::uint16_t kToolPort = 16454;

void RaiseOpenFileLimit(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = std::min(std::max(limit.rlim_cur, wanted), limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

void MeasureArtNetList(int nodes, int ports, int waitMs) {
  const std::string figure =
      Format("`varnok-cli artnet list`, %d standard nodes of %d ports each (--wait %d)", nodes,
             ports, waitMs);
  const double bound = waitMs + 500.0;
  const std::string target = Format("<= wait + 0.5 s (%.0f ms)", bound);
  RaiseOpenFileLimit(static_cast<rlim_t>(nodes) + 1024);

  sim::SimulatorOptions options;
  options.nodeCount = 0;
  options.artNetNodeCount = nodes;
  options.portsPerNode = ports;
  options.port = kNodePort;
  sim::Simulator simulator(options);
  std::string error;
  if (!simulator.Open(&error)) {
    std::printf("simulator: %s\n", error.c_str());
    PrintResult(figure, "no run", Format("%.0f ms bound", bound), -1, target, false);
    return;
  }
  simulator.Start();

  const auto begin = Clock::now();
  const cli::testing::CliRun run = cli::testing::RunCliProgram(
      {"--quiet", "artnet", "--artnet-local-port", std::to_string(kToolPort), "--artnet-node-port",
       std::to_string(kNodePort), "list", "--json", "--wait", std::to_string(waitMs)});
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  const auto counts = simulator.Counts();
  simulator.Stop();

  const nlohmann::json listed = nlohmann::json::parse(run.out, nullptr, false);
  std::set<std::string> complete;
  if (listed.is_array()) {
    for (const auto& node : listed) {
      if (node["ports"].size() == static_cast<std::size_t>(ports)) {
        complete.insert(node["mac"].get<std::string>());
      }
    }
  }
  std::printf(
      "varnok-cli artnet list: status %d, %zu of %d nodes listed with all %d ports in %.0f ms; "
      "the nodes received %d datagrams and sent %d\n%s",
      run.status, complete.size(), nodes, ports, elapsed, counts.received, counts.sent,
      run.err.c_str());
  const bool all = run.status == 0 && static_cast<int>(complete.size()) == nodes;
  PrintResult(figure, all ? Format("%.0f ms", elapsed) : Format("%zu listed", complete.size()),
              Format("%.0f ms bound", bound), elapsed / bound, target, all && elapsed <= bound);
}

}  // namespace
}  // namespace varnok::bench

int main(int argc, char** argv) {
  std::string others;
  if (!varnok::sim::OnlyLoopbackInterfaces(&others)) {
    std::fprintf(stderr, "run inside scripts/private-net (found interfaces: %s)\n", others.c_str());
    return 2;
  }
  int nodes = 500, ports = 8, waitMs = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--nodes") nodes = std::max(std::atoi(argv[i + 1]), 1);
    if (name == "--ports") ports = std::max(std::atoi(argv[i + 1]), 1);
    if (name == "--wait") waitMs = std::max(std::atoi(argv[i + 1]), 1);
  }
  varnok::bench::MeasureArtNetList(nodes, ports, waitMs);
  return 0;
}
