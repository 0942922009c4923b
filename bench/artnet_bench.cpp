// varnok-cli artnet list of many simulated Art-Net nodes: the
// program started as a user starts it, against zoridu-sim's core in this
// process, inside a private network namespace. Every node must be listed
// with every port (two BindIndex replies each) within --wait plus 0.5 s.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "bench/bench_report.h"
#include "bench/cli_program.h"
#include "common/text_format.h"

namespace varnok::bench {
namespace {

// The simulated nodes listen here; the tool keeps its own port (both
// would otherwise bind 6454 on this one machine).
constexpr std::uint16_t kNodePort = 6454;
constexpr std::uint16_t kToolPort = 16454;

void MeasureArtNetList(int nodes, int ports, int waitMs) {
  const std::string figure =
      Format("`varnok-cli artnet list`, %d Art-Net nodes of %d ports each (--wait %d)", nodes,
             ports, waitMs);
  const double bound = waitMs + 500.0;
  const std::string target = Format("<= wait + 0.5 s (%.0f ms)", bound);
  RaiseOpenFileLimit(static_cast<rlim_t>(nodes) + 1024);

  sim::SimulatorOptions options;
  options.nodeCount = 0;
  options.artNetNodeCount = nodes;
  options.portsPerNode = ports;
  options.port = kNodePort;
  const auto simulator = StartSimulator(options);
  if (!simulator) {
    PrintResult(figure, "no run", Format("%.0f ms bound", bound), -1, target, false);
    return;
  }

  const TimedCliRun timed = RunCliTimed(
      {"--quiet", "artnet", "--artnet-local-port", std::to_string(kToolPort), "--artnet-node-port",
       std::to_string(kNodePort), "list", "--json", "--wait", std::to_string(waitMs)});
  const auto counts = simulator->Counts();
  simulator->Stop();

  const std::set<std::string> complete =
      CompleteNodes(timed.run.out, [ports](const nlohmann::json& node) {
        return node["ports"].size() == static_cast<std::size_t>(ports);
      });
  std::printf(
      "varnok-cli artnet list: status %d, %zu of %d nodes listed with all %d ports in %.0f ms; "
      "the nodes received %d datagrams and sent %d\n%s",
      timed.run.status, complete.size(), nodes, ports, timed.ms, counts.received, counts.sent,
      timed.run.err.c_str());
  PrintBoundResult(figure, timed, complete.size(), nodes, "listed", bound, target);
}

}  // namespace
}  // namespace varnok::bench

int main(int argc, char** argv) {
  using namespace varnok::bench;
  if (!InPrivateNetwork()) return 2;
  MeasureArtNetList(NumberArgument(argc, argv, "--nodes", 500, 1),
                    NumberArgument(argc, argv, "--ports", 8, 1),
                    NumberArgument(argc, argv, "--wait", 1000, 1));
  return 0;
}
