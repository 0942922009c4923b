// varnok-cli artnet against a second real peer: QLC+, a lighting desk whose
// Art-Net plugin answers ArtPoll for one port (its output universe) and
// passes no RDM. It ignores ArtAddress and ArtIpProg, so every change to it
// is reported not confirmed. Its desk sends known levels on its output
// universe, which varnok-cli monitor hears.
#include "qlcplus/qlcplus_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "peer/peer_suite.h"

namespace varnok {
namespace {

using cli::testing::CliRun;
using nlohmann::json;
using qlcplus_testing::QlcPlusPeer;

constexpr const char* kQlcPlus = "10.78.0.2";

constexpr char kQlcPlusPeerTestName[] = "qlcplus";
constexpr char kQlcPlusPeerTestLog[] = "qlcplus.log";

class QlcPlusPeerTest
    : public peer_testing::PeerSuite<QlcPlusPeer, qlcplus_testing::WhyQlcPlusPeerCannotRun,
                                     kQlcPlusPeerTestName, kQlcPlusPeerTestLog> {
 protected:
};

const std::vector<std::string> kReplyFields = {
    "short_name", "long_name", "num_ports", "port_types_1", "rdm_supported", "esta_man",
    "oem",        "versinfo",  "netswitch", "subswitch",    "swout_1",       "mac"};

// The first ArtPollReply QLC+ sends while `during` runs, as tshark's own
// Art-Net dissector reads it: field name (without "artnet.poll_reply.") to
// value. Empty when tshark saw none. QLC+ sends ArtDmx all the time: the
// first one seen tells that the capture has begun.
std::map<std::string, std::string> TsharkDecodesReplyDuring(const std::function<void()>& during) {
  // The opcode (0x2100 ArtPollReply, 0x5000 ArtDmx) is little-endian 8 bytes
  // into the UDP payload.
  std::vector<std::string> arguments = {
      "tshark",
      "-l",
      "-n",
      "-i",
      "qlv0",
      "-a",
      "duration:30",
      "-f",
      std::string("src host ") + kQlcPlus + " and (udp[16:2] = 0x0021 or udp[16:2] = 0x0050)",
      "-T",
      "fields",
      "-E",
      "separator=/t",
      "-e",
      "artnet.header.opcode"};
  for (const std::string& field : kReplyFields) {
    arguments.insert(arguments.end(), {"-e", "artnet.poll_reply." + field});
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t tshark = -1;
  const int failed =
      ::posix_spawn(&tshark, "/usr/bin/tshark", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (failed != 0) {
    ::close(out[0]);
    return {};
  }
  FILE* lines = ::fdopen(out[0], "r");
  std::map<std::string, std::string> fields;
  bool capturing = false;
  char line[2048];
  while (std::fgets(line, sizeof line, lines) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::istringstream values(text);
    std::string opcode;
    std::getline(values, opcode, '\t');
    if (!capturing) {
      capturing = true;
      during();
    }
    if (opcode != "0x2100") continue;
    for (const std::string& field : kReplyFields) std::getline(values, fields[field], '\t');
    break;
  }
  ::kill(tshark, SIGTERM);
  std::fclose(lines);
  ::waitpid(tshark, nullptr, 0);
  return fields;
}

unsigned Number(const std::string& text) {
  return static_cast<unsigned>(std::stoul(text, nullptr, 0));
}

// Field by field, what the list shows is what QLC+ sent.
TEST_F(QlcPlusPeerTest, ListShowsQlcPlusAsTsharkDecodesItsReply) {
  CliRun run;
  const auto sent = TsharkDecodesReplyDuring([&run] { run = Run({"list", "--json"}); });
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(sent.size(), kReplyFields.size()) << "tshark saw no ArtPollReply";
  const json nodes = json::parse(run.out);
  ASSERT_EQ(nodes.size(), 1u) << run.out;
  const json& qlc = nodes[0];
  EXPECT_EQ(qlc["ip"], kQlcPlus);
  EXPECT_EQ(qlc["short_name"], sent.at("short_name"));
  EXPECT_EQ(qlc["long_name"], sent.at("long_name"));
  EXPECT_EQ(qlc["esta"], Number(sent.at("esta_man")));
  EXPECT_EQ(qlc["oem"], Number(sent.at("oem")));
  const unsigned version = Number(sent.at("versinfo"));
  char firmware[16];
  std::snprintf(firmware, sizeof firmware, "%u.%02X", version >> 8, version & 0xFF);
  EXPECT_EQ(qlc["firmware"], firmware);
  std::string mac = qlc["mac"];
  for (char& c : mac) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(mac, sent.at("mac"));
  // QLC+ says it passes no RDM, and has one port: its output universe.
  EXPECT_EQ(sent.at("rdm_supported"), "0");
  EXPECT_EQ(qlc["rdm"], false);
  ASSERT_EQ(Number(sent.at("num_ports")), 1u);
  ASSERT_EQ(Number(sent.at("port_types_1")), 0x80u);
  ASSERT_EQ(qlc["ports"].size(), 1u) << run.out;
  EXPECT_EQ(qlc["ports"][0]["direction"], "out");
  EXPECT_EQ(qlc["ports"][0]["universe"], (Number(sent.at("netswitch")) << 8) |
                                             (Number(sent.at("subswitch")) << 4) |
                                             Number(sent.at("swout_1")));
}

// QLC+ answers neither ArtAddress (names, universes, the indicator) nor
// ArtIpProg (DHCP): each change is not confirmed, no difference is claimed,
// and it still has its own name afterwards.
TEST_F(QlcPlusPeerTest, ChangesQlcPlusIgnoresAreNotConfirmed) {
  const std::vector<std::vector<std::string>> changes = {
      {"set", kQlcPlus, "--short-name", "Renamed"},
      {"set", kQlcPlus, "--long-name", "Renamed by Varnok"},
      {"set", kQlcPlus, "--universe", "1=5"},
      {"locate", kQlcPlus},
      {"set", kQlcPlus, "--dhcp", "on"},
  };
  for (const auto& change : changes) {
    const CliRun run = Run(change);
    EXPECT_EQ(run.status, 1) << change[2] << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("not confirmed (the node did not answer the change)"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("DIFFERS"), std::string::npos) << run.out;
  }
  const CliRun list = Run({"list", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(json::parse(list.out)[0]["short_name"], "QLC+") << list.out;
}

// A node that says it passes no RDM is not asked: the list of its devices is
// empty at once, and a change to a device of it fails.
TEST_F(QlcPlusPeerTest, RdmOfQlcPlusIsAnsweredWithoutAsking) {
  const CliRun list = Run({"rdm", kQlcPlus, "--json"});
  EXPECT_EQ(list.status, 0) << list.out << list.err;
  EXPECT_EQ(json::parse(list.out), json::array()) << list.out;
  EXPECT_NE(list.err.find("does not support RDM"), std::string::npos) << list.err;
  EXPECT_EQ(list.err.find("no complete table"), std::string::npos) << list.err;

  const CliRun change = Run({"rdm", kQlcPlus, "--uid", "7FF0:00000001", "--identify", "on"});
  EXPECT_EQ(change.status, 1) << change.out << change.err;
  EXPECT_NE(change.err.find("does not support RDM"), std::string::npos) << change.err;
}

// The levels the peer's workspace sets on channels 1-4 of its output
// universe (Art-Net universe 0); every other channel stays at 0.
constexpr std::uint8_t kQlcPlusLevels[] = {255, 128, 1, 64};

// varnok-cli monitor for two seconds, on the Art-Net port QLC+ sends to.
CliRun Monitor(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"monitor", "--seconds", "2", "--json"});
  return cli::testing::RunCliProgram(arguments);
}

// QLC+ streams ArtDmx for its output universe: the monitor lists that
// universe with QLC+ as its only source, and its levels are the ones QLC+'s
// scene holds.
TEST_F(QlcPlusPeerTest, MonitorHearsTheLevelsQlcPlusSends) {
  const CliRun list = Monitor({});
  ASSERT_EQ(list.status, 0) << list.out << list.err;
  const json all = json::parse(list.out);
  ASSERT_EQ(all["universes"].size(), 1u) << list.out;
  const json& universe = all["universes"][0];
  EXPECT_EQ(universe["protocol"], "artnet");
  EXPECT_EQ(universe["universe"], 0);
  EXPECT_EQ(universe["state"], "ok");
  ASSERT_EQ(universe["sources"].size(), 1u) << list.out;
  EXPECT_EQ(universe["sources"][0]["address"], kQlcPlus);
  EXPECT_GT(universe["sources"][0]["packets"], 0);
  EXPECT_EQ(universe["sources"][0]["malformed"], 0);

  const CliRun levels = Monitor({"--levels", "0", "--protocol", "artnet", "--per-source"});
  ASSERT_EQ(levels.status, 0) << levels.out << levels.err;
  const json shown = json::parse(levels.out);
  std::vector<int> expected(512, 0);
  std::copy(std::begin(kQlcPlusLevels), std::end(kQlcPlusLevels), expected.begin());
  EXPECT_EQ(shown["levels"], json(expected));
  ASSERT_EQ(shown["sources"].size(), 1u) << levels.out;
  EXPECT_EQ(shown["sources"][0]["address"], kQlcPlus);
  EXPECT_EQ(shown["sources"][0]["levels"], json(expected));
}

}  // namespace
}  // namespace varnok
