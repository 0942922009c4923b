// varnok-cli monitor under a console's load: zoridu-sim sends N sACN
// universes to their multicast groups and N Art-Net universes unicast, each
// at 44 packets a second, for 20 s; varnok-cli monitor, started as a user
// starts it and following universe discovery, must count every packet sent
// (no drop) and spend at most 15 % of a core. Both programs are children of
// this one, inside a private network namespace with multicast switched on
// over its loopback.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_report.h"
#include "bench/cli_program.h"
#include "common/text_format.h"
#include "sacn/sacn_frames.h"
#include "tests/support/port_taken.h"

namespace varnok::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kMeasuredSource = "127.0.0.2";  // the sender's --base
constexpr const char* kAnnouncer = "127.0.0.3";       // the source whose discovery comes first

// A child program with its standard output and error in pipes; Finish reads
// both to their end and reaps it with its resource use.
class Program {
 public:
  Program(const char* path, std::vector<std::string> arguments) : start_(Clock::now()) {
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    arguments.insert(arguments.begin(), path);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      Finish();
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Ctrl-C, as a user ends it; nothing once it has been reaped.
  void Interrupt() const {
    if (pid_ > 0) ::kill(pid_, SIGINT);
  }
  bool Running() const {
    siginfo_t info{};
    return pid_ > 0 &&
           ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  struct Ended {
    int status = -1;  // -1 when it did not exit normally
    std::string out, err;
    double cpuSeconds = 0;  // user + system
    double wallSeconds = 0;
  };
  Ended Finish() {
    Ended ended;
    if (out_ >= 0) cli::testing::ReadBothToEnd(out_, err_, ended.out, ended.err);
    int status = 0;
    rusage usage{};
    if (pid_ > 0 && ::wait4(pid_, &status, 0, &usage) == pid_) {
      ended.wallSeconds = std::chrono::duration<double>(Clock::now() - start_).count();
      if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
      const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
      };
      ended.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    pid_ = -1;
    out_ = err_ = -1;
    return ended;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  Clock::time_point start_;
};

std::string IgmpTable() {
  std::ifstream file("/proc/net/igmp");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Until the namespace has joined the group of `universe`, or `limit` passed.
bool WaitForGroup(std::uint16_t universe, std::chrono::seconds limit) {
  const std::uint32_t group = sacn::MulticastGroup(universe);
  // /proc lists a group in hexadecimal, its bytes in network order.
  const std::string text = Format("%02X%02X%02X%02X", group & 0xFF, (group >> 8) & 0xFF,
                                  (group >> 16) & 0xFF, group >> 24);
  const auto end = Clock::now() + limit;
  while (IgmpTable().find(text) == std::string::npos) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// "sent: sacn=N artdmx=M discovery=D errors=E" from zoridu-sim's output.
std::map<std::string, long long> SentCounts(const std::string& output) {
  std::map<std::string, long long> counts;
  const auto at = output.find("sent: ");
  if (at == std::string::npos) return counts;
  std::istringstream line(output.substr(at + 6, output.find('\n', at) - at - 6));
  std::string pair;
  while (line >> pair) {
    const auto equals = pair.find('=');
    if (equals != std::string::npos)
      counts[pair.substr(0, equals)] = std::atoll(pair.c_str() + equals + 1);
  }
  return counts;
}

struct Heard {
  long long packets = 0;
  long long sequenceErrors = 0;
  long long malformed = 0;
  int universes = 0;
};

// The measured source's counts in the monitor's JSON, by protocol.
std::map<std::string, Heard> HeardFromTheSender(const nlohmann::json& all) {
  std::map<std::string, Heard> heard;
  if (!all.contains("universes")) return heard;
  for (const auto& universe : all["universes"]) {
    for (const auto& source : universe["sources"]) {
      if (source["address"] != kMeasuredSource) continue;
      Heard& h = heard[universe["protocol"].get<std::string>()];
      h.packets += source["packets"].get<long long>();
      h.sequenceErrors += source["sequence_errors"].get<long long>();
      h.malformed += source["malformed"].get<long long>();
      ++h.universes;
    }
  }
  return heard;
}

void MeasureMonitor(int sacnUniverses, int artDmxUniverses, int rate, int seconds) {
  const std::string load = Format("%d sACN + %d Art-Net universes at %d/s for %d s", sacnUniverses,
                                  artDmxUniverses, rate, seconds);
  const std::string sacnFigure = "varnok-cli monitor, sACN packets counted, " + load;
  const std::string artFigure = "varnok-cli monitor, Art-Net packets counted, " + load;
  const std::string cpuFigure = "varnok-cli monitor CPU, " + load;
  const auto noRun = [&](const std::string& why) {
    std::printf("no run: %s\n", why.c_str());
    PrintResult(sacnFigure, "no run", "-", -1, "= sent", false);
    PrintResult(artFigure, "no run", "-", -1, "= sent", false);
    PrintResult(cpuFigure, "no run", "-", -1, "<= 15 % of a core", false);
  };
  // Multicast over this namespace's loopback; nothing outside it changes.
  if (std::system("ip link set lo multicast on && ip route replace 224.0.0.0/4 dev lo") != 0)
    return noRun("multicast could not be switched on over the loopback");

  // Ended by an interrupt once the sending is over; --seconds only bounds a
  // run that goes wrong.
  Program monitor(VARNOK_CLI_PATH,
                  {"monitor", "--seconds", std::to_string(seconds + 60), "--json"});
  // Listening: both ports bound and the discovery group joined.
  const auto listening = Clock::now() + std::chrono::seconds(10);
  while (monitor.Running() && Clock::now() < listening &&
         !(testing::PortTaken(sacn::kPort) && testing::PortTaken(6454)))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!monitor.Running() || !WaitForGroup(sacn::kDiscoveryUniverse, std::chrono::seconds(10))) {
    monitor.Interrupt();
    const auto ended = monitor.Finish();
    return noRun("varnok-cli monitor did not start listening: " + ended.err);
  }

  // A console on before the monitor started: its discovery already followed,
  // every group joined, when the measured sending begins. The announcer
  // sends from another address, so its one data packet is not counted.
  Program announcer(VARNOK_SIM_PATH,
                    {"--nodes", "0", "--send-sacn", std::to_string(sacnUniverses), "--send-rate",
                     "0.001", "--send-seconds", "0.01", "--base", kAnnouncer, "--quiet"});
  announcer.Finish();
  const bool joined = sacnUniverses == 0 || WaitForGroup(static_cast<std::uint16_t>(sacnUniverses),
                                                         std::chrono::seconds(10));
  std::printf("the monitor %s the groups of all %d sACN universes before the sending began\n",
              joined ? "had joined" : "had NOT joined", sacnUniverses);

  Program sender(VARNOK_SIM_PATH,
                 {"--nodes", "0", "--send-sacn", std::to_string(sacnUniverses), "--send-artdmx",
                  std::to_string(artDmxUniverses), "--send-rate", std::to_string(rate),
                  "--send-seconds", std::to_string(seconds), "--quiet"});
  const auto sent = sender.Finish();
  // What is still on its way or in the socket's buffer is read before the
  // interrupt ends the listening.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  monitor.Interrupt();
  const auto heard = monitor.Finish();
  auto counts = SentCounts(sent.out);
  std::printf("zoridu-sim: status %d, %s%s", sent.status, sent.out.c_str(), sent.err.c_str());
  std::printf("zoridu-sim sent for %.2f s on %.1f %% of a core\n", sent.wallSeconds,
              100.0 * sent.cpuSeconds / sent.wallSeconds);
  if (counts.count("sacn") == 0) return noRun("zoridu-sim printed no count");

  const nlohmann::json all = nlohmann::json::parse(heard.out, nullptr, false);
  auto byProtocol = HeardFromTheSender(all);
  std::printf(
      "varnok-cli monitor: status %d after %.2f s, %.2f s of CPU; heard %d sACN and %d Art-Net "
      "universes from %s (sequence errors %lld + %lld, malformed %lld + %lld)\n%s",
      heard.status, heard.wallSeconds, heard.cpuSeconds, byProtocol["sacn"].universes,
      byProtocol["artnet"].universes, kMeasuredSource, byProtocol["sacn"].sequenceErrors,
      byProtocol["artnet"].sequenceErrors, byProtocol["sacn"].malformed,
      byProtocol["artnet"].malformed, heard.err.c_str());

  const auto countResult = [](const std::string& figure, long long counted, long long sentCount) {
    PrintResult(figure, Format("%lld", counted), Format("%lld sent", sentCount),
                sentCount > 0 ? static_cast<double>(counted) / static_cast<double>(sentCount) : -1,
                "= sent", counted == sentCount);
  };
  countResult(sacnFigure, byProtocol["sacn"].packets, counts["sacn"]);
  countResult(artFigure, byProtocol["artnet"].packets, counts["artdmx"]);
  // All its CPU time, start and the idle seconds around the sending
  // included, over the time the sending took.
  const double share = 100.0 * heard.cpuSeconds / sent.wallSeconds;
  PrintResult(cpuFigure, Format("%.1f %% of a core", share),
              Format("%.1f %% zoridu-sim sending", 100.0 * sent.cpuSeconds / sent.wallSeconds), -1,
              "<= 15 % of a core", heard.status == 0 && share <= 15.0);
}

}  // namespace
}  // namespace varnok::bench

int main(int argc, char** argv) {
  using namespace varnok::bench;
  if (!InPrivateNetwork()) return 2;
  MeasureMonitor(
      NumberArgument(argc, argv, "--sacn", 256, 0), NumberArgument(argc, argv, "--artdmx", 256, 0),
      NumberArgument(argc, argv, "--rate", 44, 1), NumberArgument(argc, argv, "--seconds", 20, 1));
  return 0;
}
