#include "monitor_e2e/tshark_dmx_capture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

extern char** environ;

namespace varnok::monitor::testing {
namespace {

// The probe goes to the discard port: nothing listens there, and no test
// sends DMX to it.
constexpr std::uint16_t kProbePort = 9;

void SendProbe() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kProbePort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char probe = 0;
  ::sendto(fd, &probe, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
}

// The fields of each line, in this order, tab-separated; a field that
// occurs more than once (the rows of the sACN view) is joined with ';'.
enum Field { kSource, kSacnUniverse, kSacnView, kArtNetUniverse, kArtNetData, kFieldCount };
constexpr const char* kFieldNames[kFieldCount] = {"ip.src", "acn.dmx.universe", "acn.dmx.data",
                                                  "artnet.output.universe", "dmx_chan.data_filter"};

}  // namespace

TsharkDmxCapture::TsharkDmxCapture(std::uint16_t sacnPort, std::uint16_t artNetPort) {
  const std::string sacn = std::to_string(sacnPort), artNet = std::to_string(artNetPort);
  std::vector<std::string> arguments = {
      "tshark", "-l", "-n", "-i", "lo",
      // Ends the capture, and so any wait on it, should a packet never come.
      "-a", "duration:60", "-f",
      "udp dst port " + sacn + " or udp dst port " + artNet + " or udp dst port " +
          std::to_string(kProbePort),
      // sACN is found by its own header on any port; the DMX layer is off by
      // default, and the view shows decimal levels with every zero.
      "--enable-heuristic", "acn", "-o", "acn.dmx_enable:TRUE", "-o",
      "acn.dmx_display_view:Decimal", "-o", "acn.dmx_display_zeros:TRUE", "-d",
      "udp.port==" + artNet + ",artnet", "-T", "fields", "-E", "separator=/t", "-E",
      "aggregator=;"};
  for (const char* field : kFieldNames) arguments.insert(arguments.end(), {"-e", field});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const bool spawned =
      ::posix_spawn(&tshark_, kTsharkPath, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (!spawned) {
    tshark_ = -1;
    ::close(out[0]);
    return;
  }
  output_ = out[0];
  // A probe every tenth of a second until tshark shows one: then its filter
  // is in place. Ends early when tshark does.
  std::string line;
  for (;;) {
    SendProbe();
    const Read read = NextLine(100, &line);
    if (read == Read::kEnded) return;
    if (read == Read::kLine) break;
  }
  capturing_ = true;
}

TsharkDmxCapture::~TsharkDmxCapture() {
  if (tshark_ > 0) {
    ::kill(tshark_, SIGTERM);
    ::waitpid(tshark_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

TsharkDmxCapture::Read TsharkDmxCapture::NextLine(int milliseconds, std::string* line) {
  for (;;) {
    const std::size_t end = unread_.find('\n');
    if (end != std::string::npos) {
      *line = unread_.substr(0, end);
      unread_.erase(0, end + 1);
      return Read::kLine;
    }
    pollfd ready{.fd = output_, .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, milliseconds);
    if (polled == 0) return Read::kNothingYet;
    if (polled < 0) return Read::kEnded;
    char chunk[4096];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) return Read::kEnded;
    unread_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::vector<DecodedDmx> TsharkDmxCapture::Next(std::size_t count) {
  std::vector<DecodedDmx> packets;
  std::string line;
  while (packets.size() < count && output_ >= 0 && NextLine(-1, &line) == Read::kLine) {
    std::vector<std::string> fields;
    std::istringstream values(line);
    for (std::string field; std::getline(values, field, '\t');) fields.push_back(field);
    fields.resize(kFieldCount);
    DecodedDmx packet;
    packet.source = fields[kSource];
    if (!fields[kSacnUniverse].empty()) {
      packet.protocol = "sacn";
      packet.universe = std::stoi(fields[kSacnUniverse]);
      packet.levels = SacnViewLevels(fields[kSacnView]);
    } else if (!fields[kArtNetUniverse].empty()) {
      packet.protocol = "artnet";
      packet.universe = std::stoi(fields[kArtNetUniverse]);
      packet.levels = HexLevels(fields[kArtNetData]);
    } else {
      continue;  // a late probe
    }
    packets.push_back(packet);
  }
  return packets;
}

std::vector<int> SacnViewLevels(const std::string& view) {
  std::vector<int> levels;
  std::istringstream rows(view);
  for (std::string row; std::getline(rows, row, ';');) {
    const std::size_t colon = row.find(':');
    if (colon == std::string::npos) continue;  // the heading of slot numbers
    std::istringstream words(row.substr(colon + 1));
    for (std::string word; words >> word;) {
      if (word != "|") levels.push_back(std::stoi(word));
    }
  }
  return levels;
}

std::vector<int> HexLevels(const std::string& hex) {
  std::vector<int> levels;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    levels.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return levels;
}

}  // namespace varnok::monitor::testing
