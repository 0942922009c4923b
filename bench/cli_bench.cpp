// varnok-cli discover of many simulated nodes: the program started as a
// user starts it, against zoridu-sim's core in this process, inside a
// private network namespace. Every node must be read completely (settings,
// ArtPollReply, ArtTodData, outputs) within the --wait time plus 1 s; with
// --flood RATE, while one more host sends RATE datagrams a second to the
// tool's port, within the --wait time plus 1.5 s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "bench/bench_report.h"
#include "bench/cli_program.h"
#include "common/text_format.h"
#include "jobproto/job_frame.h"

namespace varnok::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A node counts when every field the read fills is there.
bool ReadCompletely(const nlohmann::json& node) {
  for (const char* key : {"mac", "ip", "netmask", "broadcast", "server", "gateway", "artnet_port",
                          "universe", "version", "name", "rdm_uid", "outputs", "flash_flags"}) {
    if (!node.contains(key) || node[key].is_null()) return false;
  }
  return true;
}

// One host on the rig (127.0.0.250) sending `rate` datagrams a second to the
// tool's port, by turns a refusal, a settings reply's header cut short and
// bytes that are no frame at all; paced in 1 ms steps.
class Flood {
 public:
  explicit Flood(int rate) {
    if (rate <= 0) return;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F0000FAu);
    from.sin_port = htons(6454);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    thread_ = std::thread([this, rate] { Run(rate); });
  }
  ~Flood() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  long sent() const { return sent_; }

 private:
  void Run(int rate) {
    const varnok::Bytes junk[] = {varnok::BuildJobFrame(varnok::job::kStatusError, {}),
                                  varnok::Bytes{0x00, 0x00, varnok::job::kSettingsReply, 0x01},
                                  varnok::Bytes(48, 0xA5)};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7F000001u);
    to.sin_port = htons(9999);
    auto next = Clock::now();
    long due = 0;
    const auto start = next;
    while (!stop_) {
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
      due = static_cast<long>(std::chrono::duration<double>(Clock::now() - start).count() * rate);
      for (; sent_ < due; ++sent_) {
        const varnok::Bytes& bytes = junk[sent_ % 3];
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
      }
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<long> sent_{0};
  std::thread thread_;
};

void MeasureCliDiscover(int nodes, int waitMs, int floodRate) {
  const std::string figure =
      floodRate > 0
          ? Format("varnok-cli discover, %d nodes read (--wait %d), one host flooding %d/s", nodes,
                   waitMs, floodRate)
          : Format("varnok-cli discover, %d nodes read (--wait %d)", nodes, waitMs);
  const double bound = waitMs + (floodRate > 0 ? 1500.0 : 1000.0);
  const std::string target =
      Format("<= wait + %s (%.0f ms)", floodRate > 0 ? "1.5 s" : "1 s", bound);
  RaiseOpenFileLimit(static_cast<rlim_t>(nodes) + 1024);  // a socket per node

  sim::SimulatorOptions options;
  options.nodeCount = nodes;
  const auto simulator = StartSimulator(options);
  if (!simulator) {
    PrintResult(figure, "no run", Format("%.0f ms bound", bound), -1, target, false);
    return;
  }

  Flood flood(floodRate);
  const TimedCliRun timed =
      RunCliTimed({"discover", "--json", "--quiet", "--wait", std::to_string(waitMs)});
  if (floodRate > 0) {
    std::printf("the flooding host sent %ld datagrams (%.0f a second)\n", flood.sent(),
                static_cast<double>(flood.sent()) * 1000.0 / timed.ms);
  }
  const auto counts = simulator->Counts();
  simulator->Stop();

  const std::set<std::string> complete = CompleteNodes(timed.run.out, ReadCompletely);
  std::printf(
      "varnok-cli discover: status %d, %zu of %d nodes read completely in %.0f ms; the nodes "
      "received %d datagrams and sent %d\n%s",
      timed.run.status, complete.size(), nodes, timed.ms, counts.received, counts.sent,
      timed.run.err.c_str());
  PrintBoundResult(figure, timed, complete.size(), nodes, "read", bound, target);
}

}  // namespace
}  // namespace varnok::bench

int main(int argc, char** argv) {
  using namespace varnok::bench;
  if (!InPrivateNetwork()) return 2;
  MeasureCliDiscover(NumberArgument(argc, argv, "--nodes", 1000, 1),
                     NumberArgument(argc, argv, "--wait", 1000, 1),
                     NumberArgument(argc, argv, "--flood", 0, 0));
  return 0;
}
