// varnok-cli discover of many simulated nodes: the program started as a
// user starts it, against zoridu-sim's core in this process, inside a
// private network namespace. Every node must be read completely (settings,
// ArtPollReply, ArtTodData, outputs) within the --wait time plus 1 s.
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

void RaiseOpenFileLimit(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = std::min(std::max(limit.rlim_cur, wanted), limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// A node counts when every field the read fills is there.
bool ReadCompletely(const nlohmann::json& node) {
  for (const char* key : {"mac", "ip", "netmask", "broadcast", "server", "gateway", "artnet_port",
                          "universe", "version", "name", "rdm_uid", "outputs", "flash_flags"}) {
    if (!node.contains(key) || node[key].is_null()) return false;
  }
  return true;
}

void MeasureCliDiscover(int nodes, int waitMs) {
  const std::string figure =
      Format("varnok-cli discover, %d nodes read (--wait %d)", nodes, waitMs);
  const double bound = waitMs + 1000.0;
  const std::string target = Format("<= wait + 1 s (%.0f ms)", bound);
  RaiseOpenFileLimit(static_cast<rlim_t>(nodes) + 1024);  // a socket per node

  sim::SimulatorOptions options;
  options.nodeCount = nodes;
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
      {"discover", "--json", "--quiet", "--wait", std::to_string(waitMs)});
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  const auto counts = simulator.Counts();
  simulator.Stop();

  const nlohmann::json listed = nlohmann::json::parse(run.out, nullptr, false);
  std::set<std::string> complete;
  if (listed.is_array()) {
    for (const auto& node : listed) {
      if (ReadCompletely(node)) complete.insert(node["mac"].get<std::string>());
    }
  }
  std::printf(
      "varnok-cli discover: status %d, %zu of %d nodes read completely in %.0f ms; the nodes "
      "received %d datagrams and sent %d\n%s",
      run.status, complete.size(), nodes, elapsed, counts.received, counts.sent, run.err.c_str());
  const bool all = run.status == 0 && static_cast<int>(complete.size()) == nodes;
  PrintResult(figure, all ? Format("%.0f ms", elapsed) : Format("%zu read", complete.size()),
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
  int nodes = 1000;
  int waitMs = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--nodes") nodes = std::max(std::atoi(argv[i + 1]), 1);
    if (name == "--wait") waitMs = std::max(std::atoi(argv[i + 1]), 1);
  }
  varnok::bench::MeasureCliDiscover(nodes, waitMs);
  return 0;
}
