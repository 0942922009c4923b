// The RDM patch against simulated devices that each answer after a delay:
// a full survey of every port of one node (every parameter a patch reads),
// and addressing one port in sequence. An RDM line carries one request at a
// time, so a port's own limit is its number of requests times the delay;
// ports run side by side. Both must stay within 1.2 times that limit (plus
// the discovery's --wait).
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/bench_report.h"
#include "bench/cli_program.h"
#include "common/text_format.h"

namespace varnok::bench {
namespace {

constexpr std::uint16_t kNodePort = 6454;
constexpr std::uint16_t kToolPort = 16454;
constexpr const char* kNode = "127.0.0.2";

struct Rig {
  int ports, devices, delayMs, waitMs;
};

std::unique_ptr<sim::Simulator> StartRig(const Rig& rig) {
  sim::SimulatorOptions options;
  options.nodeCount = 0;
  options.artNetNodeCount = 1;
  options.portsPerNode = rig.ports;
  options.rdmDevices = rig.devices;
  options.port = kNodePort;
  options.faults.replyDelayMs = rig.delayMs;
  return StartSimulator(options);
}

TimedCliRun RunArtNet(const Rig& rig, std::vector<std::string> arguments) {
  std::vector<std::string> all = {"--quiet",
                                  "artnet",
                                  "--artnet-local-port",
                                  std::to_string(kToolPort),
                                  "--artnet-node-port",
                                  std::to_string(kNodePort)};
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.insert(all.end(), {"--wait", std::to_string(rig.waitMs)});
  return RunCliTimed(all);
}

// The busiest port's line limit: the requests the node received (less its
// ArtPoll), shared evenly by `ports` ports, times the delay.
double LineLimitMs(const sim::SimulatorCounts& counts, int ports, int delayMs) {
  const double requestsPerPort = static_cast<double>(counts.received - 1) / ports;
  return requestsPerPort * delayMs;
}

void Report(const std::string& figure, const TimedCliRun& timed, bool whole,
            const sim::SimulatorCounts& counts, int ports, const Rig& rig) {
  const double line = LineLimitMs(counts, ports, rig.delayMs);
  const double bound = rig.waitMs + 1.2 * line;
  const double ratio = (timed.ms - rig.waitMs) / line;
  std::printf(
      "%s: status %d in %.0f ms; %d requests to the node (%.0f a port), line limit "
      "%.0f ms\n%s",
      figure.c_str(), timed.run.status, timed.ms, counts.received - 1,
      static_cast<double>(counts.received - 1) / ports, line, timed.run.err.c_str());
  PrintResult(figure, whole ? Format("%.0f ms", timed.ms) : "incomplete",
              Format("%.0f ms + wait %d ms", line, rig.waitMs), ratio,
              Format("<= 1.20x line (%.0f ms)", bound), whole && timed.ms <= bound);
}

void MeasureSurvey(const Rig& rig) {
  const std::string figure =
      Format("`varnok-cli artnet rdm --json`, %d ports x %d devices answering after %d ms",
             rig.ports, rig.devices, rig.delayMs);
  const auto simulator = StartRig(rig);
  if (!simulator) return PrintResult(figure, "no run", "-", -1, "<= 1.20x", false);
  const TimedCliRun timed = RunArtNet(rig, {"rdm", kNode, "--json"});
  const auto counts = simulator->Counts();
  simulator->Stop();
  const nlohmann::json devices = nlohmann::json::parse(timed.run.out, nullptr, false);
  std::size_t read = 0;
  if (devices.is_array()) {
    for (const auto& d : devices) {
      if (!d.contains("errors") && d["sensors"].size() == 1 && d["personalities"].size() == 3) {
        ++read;
      }
    }
  }
  const bool whole = timed.run.status == 0 && static_cast<int>(read) == rig.ports * rig.devices;
  Report(figure, timed, whole, counts, rig.ports, rig);
}

void MeasureSequence(const Rig& rig) {
  const std::string figure =
      Format("`varnok-cli artnet rdm-address --port 1`, %d devices answering after %d ms",
             rig.devices, rig.delayMs);
  const auto simulator = StartRig(rig);
  if (!simulator) return PrintResult(figure, "no run", "-", -1, "<= 1.20x", false);
  // From 2: every device moves.
  const TimedCliRun timed =
      RunArtNet(rig, {"rdm-address", kNode, "--port", "1", "--start", "2", "--json"});
  const auto counts = simulator->Counts();
  simulator->Stop();
  const nlohmann::json plan = nlohmann::json::parse(timed.run.out, nullptr, false);
  const bool whole = timed.run.status == 0 && plan.is_object() &&
                     plan["steps"].size() == static_cast<std::size_t>(rig.devices);
  Report(figure, timed, whole, counts, 1, rig);
}

}  // namespace
}  // namespace varnok::bench

int main(int argc, char** argv) {
  using namespace varnok::bench;
  if (!InPrivateNetwork()) return 2;
  const Rig rig{
      NumberArgument(argc, argv, "--ports", 8, 1), NumberArgument(argc, argv, "--devices", 32, 1),
      NumberArgument(argc, argv, "--delay", 20, 0), NumberArgument(argc, argv, "--wait", 1000, 1)};
  MeasureSurvey(rig);
  MeasureSequence(Rig{1, rig.devices, rig.delayMs, rig.waitMs});
  return 0;
}
