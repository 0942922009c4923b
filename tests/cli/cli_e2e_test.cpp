// varnok-cli run as a real program against the simulated nodes, inside a
// private network namespace. The tool and the nodes use ports of their own
// (hidden options), so these tests can run beside the others.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/rig_fixture.h"
#include "common/text_format.h"
#include "jobproto/dmx_frames.h"
#include "sim/loopback_only.h"
#include "sim/simulator.h"

namespace varnok::cli {
namespace {

using nlohmann::json;
using testing::CliRun;

// The fixture starts the tool and the nodes on these two ports. They are also used directly: one
// test binds kToolPort to make the tool find it taken, and SendToNode addresses kNodePort.
constexpr std::uint16_t kToolPort = 29999;
constexpr std::uint16_t kNodePort = 26454;

// Upper case with two digits to a byte, so the strings sort in the same order as the raw
// addresses. The sorting tests depend on that, and the same text is the key of a node in a
// backup's "nodes" object.
std::string MacOf(const sim::SimNode& node) {
  const auto& m = node.mac;
  return Format("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// The settings a command may change, for comparing a node before and after.
auto SettingsOf(const sim::SimNode& n) {
  // The tuple holds copies, so a snapshot taken before a command stays fixed while the simulated
  // node changes. Two snapshots compare field by field with ==. The MAC and the names are left out
  // because these are not among the settings compared.
  return std::tuple(n.address, n.netmask, n.broadcast, n.server, n.gateway, n.anPort, n.universe,
                    n.outputBits, n.modes, n.bufferSteps, n.lowThreshold, n.highThreshold, n.flags,
                    n.autoPatcherStarted, n.dmxTestOn);
}

// Uses EXPECT throughout, so one run shows every field that is wrong, and the trace says which
// node it belongs to.
void ExpectNodeJsonIs(const json& j, const sim::SimNode& node) {
  SCOPED_TRACE(MacOf(node));
  EXPECT_EQ(j["mac"], MacOf(node));
  EXPECT_EQ(j["ip"], FormatIpv4(node.address));
  EXPECT_EQ(j["netmask"], FormatIpv4(node.netmask));
  EXPECT_EQ(j["broadcast"], FormatIpv4(node.broadcast));
  EXPECT_EQ(j["server"], FormatIpv4(node.server));
  EXPECT_EQ(j["gateway"], FormatIpv4(node.gateway));
  EXPECT_EQ(j["artnet_port"], node.anPort);
  EXPECT_EQ(j["universe"], node.universe);
  // Both halves are hexadecimal, the low one padded to two digits: high 1 and low 0x0A read
  // "1.0A".
  EXPECT_EQ(j["version"], Format("%X.%02X", node.versionHigh, node.versionLow));
  EXPECT_EQ(j["name"], node.longName);
  const auto& u = node.rdmUid;
  // Twelve hexadecimal digits, with the colon after the first two bytes: the manufacturer part,
  // then the four bytes of the device part.
  EXPECT_EQ(j["rdm_uid"], Format("%02X%02X:%02X%02X%02X%02X", u[0], u[1], u[2], u[3], u[4], u[5]));
  // Starts as an array, not as null, so a node with no output enabled is expected to print [] and
  // nothing else.
  json outputs = json::array();
  for (int output = 1; output <= 4; ++output) {
    // Bit 0 stands for output 1. With outputBits 0x0A, bits 1 and 3 are set and the list becomes
    // [2, 4].
    if (node.outputBits & (1 << (output - 1))) outputs.push_back(output);
  }
  EXPECT_EQ(j["outputs"], outputs);
  EXPECT_EQ(j["flash_flags"], node.flashFlags);
}

// Each test starts its own simulator, runs the real program through Cli, then compares what it
// printed with the state that Node reports. A test that needs more than a node count and a delay
// fills in SimulatorOptions itself.
class CliEndToEnd : public testing::RigTest {
 protected:
  CliEndToEnd() : RigTest(kToolPort, kNodePort, "varnok-cli-") {}

  // This overload hides the one in RigTest, which is why tests with options of their own have to
  // call RigTest::StartSimulator by its full name.
  void StartSimulator(int nodes, int replyDelayMs = 0) {
    sim::SimulatorOptions options;
    options.nodeCount = nodes;
    options.faults.replyDelayMs = replyDelayMs;
    RigTest::StartSimulator(options);
  }
  // --quiet goes in front of the command, where the global options stand. The vector is taken by
  // value, so the insertion does not touch the caller's list, which some tests loop over.
  CliRun Cli(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--quiet");
    return RunCli(arguments);
  }
  // Reads the address the node has now, so after a set with --ip the same index gives the new
  // address.
  std::string Ip(int index) { return FormatIpv4(Node(index).address); }
  json ReadJson(const std::string& path) {
    std::ifstream in(path);
    // With exceptions off, a missing or malformed file gives a discarded value. That is neither an
    // object nor an array, so the test fails at its own check and no exception ends it.
    return json::parse(in, nullptr, false);
  }
  // Another program on the network changing a node behind the tool's back.
  void SendToNode(int index, const Bytes& datagram) {
    // A socket without a bind sends from whatever port the system picks, so the node sees a sender
    // other than the tool. Nothing waits for delivery here: callers must wait until the simulator
    // shows the change before they go on.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(Node(index).address);
    to.sin_port = htons(kNodePort);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    ::close(fd);
  }
};

TEST_F(CliEndToEnd, DiscoverJsonListsEveryNodeAsTheSimulatorHasIt) {
  StartSimulator(50);
  const CliRun run = Cli({"discover", "--json", "--wait", "500"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json nodes = json::parse(run.out, nullptr, false);
  ASSERT_TRUE(nodes.is_array()) << run.out;
  ASSERT_EQ(nodes.size(), 50u);
  // The expected nodes are looked up by MAC because the order of the simulator's nodes need not be
  // the order of the output.
  std::map<std::string, sim::SimNode> byMac;
  for (int i = 0; i < 50; ++i) byMac[MacOf(Node(i))] = Node(i);
  std::string previous;
  for (const json& node : nodes) {
    const std::string mac = node["mac"];
    // The comparison is strict and starts from the empty string, so it rules out duplicates as
    // well as disorder. With the count of 50 and the lookup below, each simulated node must appear
    // exactly once.
    EXPECT_LT(previous, mac) << "sorted by MAC";
    previous = mac;
    // Has to stop the test here: the [] below would otherwise insert a default node and compare
    // against that.
    ASSERT_TRUE(byMac.contains(mac)) << mac;
    ExpectNodeJsonIs(node, byMac[mac]);
  }
}

TEST_F(CliEndToEnd, DiscoverTableHasOneLinePerNodeSortedByMac) {
  StartSimulator(3);
  const CliRun run = Cli({"discover", "--wait", "300"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> macs;
  for (int i = 0; i < 3; ++i) macs.push_back(MacOf(Node(i)));
  // Sorting the text is enough, since the MACs have a fixed width and one letter case.
  std::sort(macs.begin(), macs.end());
  std::size_t at = run.out.find('\n');  // after the heading
  for (const std::string& mac : macs) {
    // The MAC must begin at the first character of its line. A mismatch ends the test, because the
    // lines after it would be compared with the wrong nodes.
    ASSERT_EQ(run.out.compare(at + 1, mac.size(), mac), 0) << run.out;
    at = run.out.find('\n', at + 1);
  }
  EXPECT_NE(run.out.find("Zoridu Sim 2"), std::string::npos);
}

TEST_F(CliEndToEnd, ShowFindsANodeByAddressAndByMac) {
  StartSimulator(3);
  const sim::SimNode node = Node(1);
  // Both ways of naming a node must lead to the same output, so both are checked against one copy
  // taken beforehand.
  for (const std::string& name : {Ip(1), MacOf(node)}) {
    const CliRun run = Cli({"show", name, "--json", "--wait", "300"});
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
    const json j = json::parse(run.out, nullptr, false);
    ExpectNodeJsonIs(j, node);
    const json& a = j["autopatch"];
    EXPECT_EQ(a["firmware_version"], Format("%X.%02X", node.firmwareMajor, node.firmwareMinor));
    // The two modes share a byte, mode_1 in the low four bits and mode_2 in the high four. A value
    // of 0x21 reads as mode_1 1 and mode_2 2.
    EXPECT_EQ(a["mode_1"], node.modes & 0x0F);
    EXPECT_EQ(a["mode_2"], node.modes >> 4);
    // The low two bits of flags are the speed, bit 2 is gamma and bit 3 is post_mbi. A value of
    // 0x09 therefore means speed 1, gamma off and post_mbi on.
    EXPECT_EQ(a["speed"], node.flags & 0x03);
    EXPECT_EQ(a["buffer_steps"], node.bufferSteps);
    EXPECT_EQ(a["low_threshold"], node.lowThreshold);
    EXPECT_EQ(a["high_threshold"], node.highThreshold);
    EXPECT_EQ(a["gamma"], (node.flags & 0x04) != 0);
    EXPECT_EQ(a["post_mbi"], (node.flags & 0x08) != 0);
  }
  const CliRun absent = Cli({"show", "127.0.0.99"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("127.0.0.99: no answer"), std::string::npos) << absent.err;
}

TEST_F(CliEndToEnd, SetChangesEveryFieldAndReadsItBack) {
  StartSimulator(2);
  // Taken before the command, to show afterwards that the second node did not react to a change
  // meant for the first.
  const auto other = SettingsOf(Node(1));
  const CliRun run = Cli({"set", Ip(0), "--ip", "127.0.0.40", "--netmask", "255.255.0.0",
                          "--broadcast", "127.0.255.255", "--server", "10.0.0.1", "--gateway",
                          "10.0.0.254", "--universe", "300", "--outputs", "2,4"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("DIFFERS"), std::string::npos) << run.out;
  // The spaces on both sides keep the search to the row of that setting and away from other words
  // containing "ip".
  const std::size_t ipLine = run.out.find("  ip ");
  ASSERT_NE(ipLine, std::string::npos) << run.out;
  const std::string line = run.out.substr(ipLine, run.out.find('\n', ipLine) - ipLine);
  EXPECT_LT(line.find("127.0.0.2 "), line.find("127.0.0.40 ")) << "before, then after: " << line;
  EXPECT_NE(line.find(" ok"), std::string::npos) << line;
  const sim::SimNode node = Node(0);
  // 0x28 is 40, the last part of the new address. The checks from here on ask the node itself, so
  // they do not rest on what the tool printed.
  EXPECT_EQ(node.address, 0x7F000028u);
  EXPECT_EQ(node.netmask, 0xFFFF0000u);
  EXPECT_EQ(node.broadcast, 0x7F00FFFFu);
  EXPECT_EQ(node.server, 0x0A000001u);
  EXPECT_EQ(node.gateway, 0x0A0000FEu);
  EXPECT_EQ(node.universe, 300);
  // Outputs 2 and 4 are bits 1 and 3: 0x02 + 0x08 = 0x0A.
  EXPECT_EQ(node.outputBits, 0x0A);
  EXPECT_EQ(SettingsOf(Node(1)), other) << "only the node named changes";

  const CliRun port = Cli({"set", MacOf(Node(1)), "--artnet-port", "7000", "--wait", "300"});
  EXPECT_EQ(port.status, 0) << port.out << port.err;
  EXPECT_EQ(Node(1).anPort, 7000);
}

// A node that hears Art-Net at a port of its own answers from its job port.
TEST_F(CliEndToEnd, ANodeWithAnArtNetPortOfItsOwnIsReadWhole) {
  sim::SimulatorOptions options;
  options.nodeCount = 2;
  // Node 1 alone gets a different Art-Net port; node 0 keeps the default, so discovery and backup
  // have to cope with both kinds in one run.
  options.artNetPorts[1] = 27000;
  RigTest::StartSimulator(options);
  const CliRun show = Cli({"show", Ip(1), "--json"});
  ASSERT_EQ(show.status, 0) << show.err;
  ExpectNodeJsonIs(json::parse(show.out, nullptr, false), Node(1));
  const CliRun discover = Cli({"discover", "--json", "--wait", "300"});
  EXPECT_EQ(discover.status, 0) << discover.err;
  const CliRun backup = Cli({"backup", "-o", PathOf("rig.json"), "--wait", "300"});
  EXPECT_EQ(backup.status, 0) << backup.err;
  // Two entries mean that the node with its own port was not dropped from the backup.
  EXPECT_EQ(ReadJson(PathOf("rig.json"))["nodes"].size(), 2u);
  const CliRun set = Cli({"set", Ip(1), "--universe", "5"});
  EXPECT_EQ(set.status, 0) << set.out << set.err;
  EXPECT_EQ(set.err, "") << "the ArtAddress was answered";
  EXPECT_EQ(Node(1).universe, 5);
}

// Some firmware acknowledges Set outputs with a plain OK; the outputs read
// back confirm the change, and the settings after it are still sent.
TEST_F(CliEndToEnd, OutputsAcknowledgedWithAPlainOkAreConfirmedByReadingThemBack) {
  sim::SimulatorOptions options;
  options.nodeCount = 1;
  options.outputsSetWithPlainOk = true;
  RigTest::StartSimulator(options);
  const CliRun run = Cli({"set", Ip(0), "--outputs", "2,4", "--universe", "7"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Node(0).outputBits, 0x0A);
  EXPECT_EQ(Node(0).universe, 7);
  // The row is located first and "2,4" searched from there, so the same text further up cannot
  // satisfy the check.
  const std::size_t line = run.out.find("  outputs ");
  ASSERT_NE(line, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2,4", line), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("DIFFERS"), std::string::npos) << run.out;
}

// A node that drops a change without a word has not been seen to take it:
// the change is not confirmed, not a difference, and what came after it was
// never sent.
TEST_F(CliEndToEnd, AChangeTheNodeDoesNotAnswerIsNotConfirmed) {
  sim::SimulatorOptions options;
  options.nodeCount = 1;
  options.outputsSetIgnored = true;
  RigTest::StartSimulator(options);
  const CliRun run = Cli({"set", Ip(0), "--outputs", "2,4", "--universe", "7"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // 0x0F is all four outputs, as the node started: the change was ignored. The universe is still 0
  // because the tool stopped sending after the outputs went unanswered.
  EXPECT_EQ(Node(0).outputBits, 0x0F);
  EXPECT_EQ(Node(0).universe, 0);
  const struct {
    const char* setting;
    const char* verdict;
  } rows[] = {
      {"  outputs ", "not confirmed (the node did not answer the change)"},
      {"  universe ", "not sent (the node had stopped answering)"},
  };
  for (const auto& row : rows) {
    const std::size_t start = run.out.find(row.setting);
    // Must end the test when the row is missing, since substr throws for a start position of npos.
    ASSERT_NE(start, std::string::npos) << run.out;
    const std::string line = run.out.substr(start, run.out.find('\n', start) - start);
    // The verdict has to be the last thing on the line, so a row that adds something after it
    // fails too.
    EXPECT_TRUE(line.ends_with(row.verdict)) << run.out;
  }
  EXPECT_EQ(run.out.find("DIFFERS"), std::string::npos) << run.out;
}

// What a command prints and cannot deliver is a failure it names.
TEST_F(CliEndToEnd, ALostStandardOutputIsAFailureSaidOnStandardError) {
  sim::SimulatorOptions options;
  options.nodeCount = 1;
  // Gives the rig an Art-Net node as well, for the artnet list command among those below.
  options.artNetNodeCount = 1;
  RigTest::StartSimulator(options);
  const std::vector<std::vector<std::string>> commands = {
      {"discover", "--json", "--wait", "300"}, {"show", Ip(0)},
      {"artnet", "list", "--wait", "300"},     {"set", Ip(0), "--universe", "9"},
      {"backup", "-o", "-", "--wait", "300"},
  };
  for (const auto& command : commands) {
    // Two different ways to lose the output: /dev/full opens normally and then refuses each write
    // for lack of space, while a closed descriptor is not there at all.
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(command.front() + (closed ? ", standard output closed" : ", to /dev/full"));
      // Cli has no parameter for standard output, so RunCli is called directly and --quiet is
      // added by hand.
      std::vector<std::string> arguments = {"--quiet"};
      arguments.insert(arguments.end(), command.begin(), command.end());
      const CliRun run = closed
                             ? RunCli(arguments, {}, testing::StandardOutput::kClosed)
                             : RunCli(arguments, {}, testing::StandardOutput::kPipe, "/dev/full");
      // Status 1 is expected from set as well, although its work is done on the node and only the
      // report about it is lost.
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;
    }
  }
}

TEST_F(CliEndToEnd, BadArgumentsAreOneLineAndSendNothing) {
  StartSimulator(1);
  const std::vector<std::vector<std::string>> cases = {
      {"set", "127.0.0.2", "--netmask", "junk"},
      {"set", "127.0.0.2", "--gateway", "255.255.255.255"},
      {"set", "127.0.0.2", "--ip", "255.255.255.255"},
      {"set", "255.255.255.255", "--universe", "3"},
      {"set", "127.0.0.2", "--universe", "40000"},
      {"set", "127.0.0.2", "--outputs", "5"},
      {"set", "127.0.0.2"},
      {"show", "node-1"},
      {"discover", "--wait", "soon"},
      {"restore", PathOf("missing.json")},
      {"frobnicate"},
      {"--interface", "lo", "discover"},  // the loopback cannot broadcast
      {"--interface", "eth7", "discover"},
  };
  // Each case must give status 2, a single line on standard error and nothing on standard output,
  // so a script reading the output never gets half a result.
  for (const auto& arguments : cases) {
    const CliRun run = Cli(arguments);
    EXPECT_EQ(run.status, 2) << arguments[0] << " " << arguments.back();
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  // The counter covers the whole life of this simulator, so zero proves that none of the cases
  // above sent a datagram to the node.
  EXPECT_EQ(simulator_->Counts().received, 0);
}

TEST_F(CliEndToEnd, TimesAreMillisecondsOrCarryTheirUnit) {
  StartSimulator(1);
  for (const char* wait : {"300", "300ms", "1s"}) {
    // --timeout stands before the command and takes the same kind of value as --wait, so both
    // places where a unit may appear are used at once.
    const CliRun run = Cli({"--timeout", "1s", "discover", "--json", "--wait", wait});
    EXPECT_EQ(run.status, 0) << wait << ": " << run.err;
    EXPECT_EQ(json::parse(run.out, nullptr, false).size(), 1u) << wait << ": " << run.out;
  }
  // Besides plain words these cover zero, a space before the unit, a fraction, a unit that is not
  // accepted, and 601s, which is written as properly as 1s and is refused for its length.
  for (const char* wait : {"soon", "0", "5 s", "1.5s", "601s", "5m"}) {
    const CliRun run = Cli({"discover", "--wait", wait});
    EXPECT_EQ(run.status, 2) << wait;
    EXPECT_NE(run.err.find("milliseconds"), std::string::npos) << wait << ": " << run.err;
  }
}

TEST_F(CliEndToEnd, AddressesAreReadOneWayAndFitTheirSubnet) {
  StartSimulator(1);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"set", "127.0.0.2", "--ip", "127.000.000.010"}, "\"127.000.000.010\" is not an IPv4"},
      {{"set", "127.0.0.2", "--ip", "127.1"}, "\"127.1\" is not an IPv4"},
      {{"set", "127.0.0.2", "--gateway", "2130706436"}, "\"2130706436\" is not an IPv4"},
      {{"show", "0177.0.0.02"}, "\"0177.0.0.02\" is neither"},
      {{"set", "127.0.0.2", "--netmask", "255.0.255.0"}, "255.0.255.0 is not a netmask"},
      {{"set", "127.0.0.2", "--ip", "10.0.1.255", "--netmask", "255.255.255.0"},
       "10.0.1.255 is the broadcast address of 10.0.1.0/24"},
      {{"set", "127.0.0.2", "--ip", "10.0.0.0", "--netmask", "255.0.0.0"},
       "10.0.0.0 is the network address of 10.0.0.0/8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const CliRun run = Cli(c.arguments);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // Must come before the next command, which has to ask the node for its netmask and so makes the
  // counter rise.
  EXPECT_EQ(simulator_->Counts().received, 0);

  // Against the netmask the node has (255.0.0.0): refused before any change.
  const CliRun broadcast = Cli({"set", "127.0.0.2", "--ip", "127.255.255.255"});
  EXPECT_EQ(broadcast.status, 2) << broadcast.out;
  EXPECT_NE(broadcast.err.find("127.255.255.255 is the broadcast address of 127.0.0.0/8"),
            std::string::npos)
      << broadcast.err;
  EXPECT_EQ(Node(0).address, 0x7F000002u);

  // A backup is read the same way.
  ASSERT_EQ(Cli({"backup", "-o", PathOf("backup.json"), "--wait", "300"}).status, 0);
  json document = ReadJson(PathOf("backup.json"));
  // Read as octal, 010 would be 8; read as decimal, 10. The tool refuses the text, so the file
  // cannot restore a node to an address nobody meant.
  document["nodes"][MacOf(Node(0))]["ip"] = "127.0.0.010";
  std::ofstream(PathOf("octal.json")) << document.dump();
  const CliRun octal = Cli({"restore", PathOf("octal.json"), "--wait", "300"});
  EXPECT_EQ(octal.status, 2);
  EXPECT_NE(octal.err.find("\"127.0.0.010\" is not an IPv4"), std::string::npos) << octal.err;
  EXPECT_EQ(Node(0).address, 0x7F000002u);
}

TEST_F(CliEndToEnd, SmallWordsSayWhatHappened) {
  sim::SimulatorOptions options;
  options.nodeCount = 2;
  // FF:FF:FF:FF:FF:FF is the broadcast address, so a change addressed to this node by MAC would be
  // meant for all of them.
  options.macs[1] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  RigTest::StartSimulator(options);
  {
    SCOPED_TRACE("an unknown command");
    const CliRun run = Cli({"frobnicate"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "varnok-cli: unknown command \"frobnicate\" (see varnok-cli --help)\n");
  }
  {
    SCOPED_TRACE("empty output lists");
    // An empty text, an empty item between two good ones, and a lone comma: none may pass as "no
    // outputs", which is spelled "none".
    for (const std::string outputs : {"", "1,,2", ","}) {
      const CliRun run = Cli({"set", "127.0.0.2", "--outputs", outputs});
      EXPECT_EQ(run.status, 2) << outputs;
      EXPECT_NE(run.err.find("outputs: \"" + outputs + "\" is not a list"), std::string::npos)
          << run.err;
    }
    EXPECT_EQ(simulator_->Counts().received, 0);
  }
  {
    SCOPED_TRACE("a node whose MAC names every node");
    const CliRun run = Cli({"set", "127.0.0.3", "--universe", "5"});
    // Named by address, the node looks like a proper target until its MAC is known, so the run
    // fails with 1. Named by the MAC itself, further down, the argument is already wrong and the
    // status is 2.
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("FF:FF:FF:FF:FF:FF names every node"), std::string::npos) << run.err;
    EXPECT_EQ(Node(1).universe, 0);
    const CliRun byMac = Cli({"set", "FF:FF:FF:FF:FF:FF", "--universe", "5"});
    EXPECT_EQ(byMac.status, 2);
    EXPECT_NE(byMac.err.find("FF:FF:FF:FF:FF:FF names every node"), std::string::npos) << byMac.err;
  }
  {
    SCOPED_TRACE("restore --only before the file; AutoPatch modes 0 to 4");
    ASSERT_EQ(Cli({"backup", "-o", PathOf("before.json"), "--wait", "300"}).status, 0);
    // Moves the universe away from the saved value, so the restore below has a real change to make
    // and its effect can be seen.
    ASSERT_EQ(Cli({"set", "127.0.0.2", "--universe", "9"}).status, 0);
    // Only the first node: the other would be refused for its MAC.
    const CliRun run =
        Cli({"restore", "--only", MacOf(Node(0)), PathOf("before.json"), "--wait", "300"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Node(0).universe, 0);
    json document = ReadJson(PathOf("before.json"));
    // One above the highest mode allowed. The rest of the file stays as the tool wrote it, so the
    // refusal can come only from this value.
    document["nodes"][MacOf(Node(0))]["autopatch"]["mode_2"] = 5;
    std::ofstream(PathOf("modes.json")) << document.dump();
    const CliRun modes = Cli({"restore", PathOf("modes.json"), "--wait", "300"});
    EXPECT_EQ(modes.status, 2);
    EXPECT_NE(modes.err.find("mode_1, mode_2 (0-4)"), std::string::npos) << modes.err;
  }
}

TEST_F(CliEndToEnd, AnAcknowledgedChangeTheReplyCannotShowIsNotADifference) {
  sim::SimulatorOptions options;
  options.nodeCount = 1;
  options.shortSettingsReply = true;
  RigTest::StartSimulator(options);
  const CliRun run = Cli({"set", "127.0.0.2", "--server", "10.0.0.1", "--universe", "4"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("DIFFERS"), std::string::npos) << run.out;
  // The tool may claim no more than it saw: the node accepted the change, but the reply does not
  // show the value. The node itself is asked at the end to prove that the change arrived.
  EXPECT_NE(run.out.find("acknowledged"), std::string::npos) << run.out;
  EXPECT_EQ(Node(0).server, 0x0A000001u);
}

TEST_F(CliEndToEnd, NamesAreLatin1AndHarmlessInTablesAndJson) {
  sim::SimulatorOptions options;
  options.nodeCount = 1;
  // "Bühne" in Latin-1, an escape, then the UTF-8 bytes of a right-to-left override.
  options.longNames[0] = "B\xFChne\x1B[2J\xE2\x80\xAE";
  RigTest::StartSimulator(options);
  // Each byte of the name is taken as one Latin-1 character and control characters become spaces.
  // 0xFC turns into ü, the escape 0x1B into a space, 0xE2 into â, 0x80 (a control character in
  // Latin-1) into a space and 0xAE into ®. The override therefore never forms, and "[2J" is left
  // as plain text.
  const std::string shown = "B\u00FChne [2J\u00E2 \u00AE";
  const CliRun table = Cli({"discover", "--wait", "300"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find(shown), std::string::npos) << table.out;
  const CliRun listing = Cli({"show", "127.0.0.2"});
  EXPECT_NE(listing.out.find(shown), std::string::npos) << listing.out;
  const CliRun j = Cli({"discover", "--json", "--wait", "300"});
  const json nodes = json::parse(j.out, nullptr, false);
  ASSERT_TRUE(nodes.is_array()) << j.out;
  // The JSON carries the same cleaned name as the tables, not an escaped form of the raw bytes.
  EXPECT_EQ(nodes[0]["name"], shown);
}

TEST_F(CliEndToEnd, HelpNamesEveryCommandAndTheExitStatuses) {
  const CliRun run = Cli({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* text :
       {"discover [--wait MS] [--json]", "show NODE", "set NODE", "--artnet-port P",
        "backup [-o FILE]", "restore FILE [--dry-run] [--only MAC]...", "--timeout", "--interface",
        "Exit status:", "  2  "}) {
    // The fragments include argument forms and the line for exit status 2, so rewording the help
    // text can break this test.
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

TEST_F(CliEndToEnd, PortInUseGivesStatusTwo) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kToolPort);
  // The address is left at zero, so the port is taken on all local addresses. The socket has to
  // stay open until the tool has finished, or the tool could bind the port after all.
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
  const CliRun run = Cli({"discover"});
  ::close(fd);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, Format("varnok-cli: port %u is in use, close Varnok first\n", kToolPort));
}

TEST_F(CliEndToEnd, AFailedBackupLeavesTheOldFileAsItWas) {
  // No node answers: the last good backup must survive the run.
  const std::string good = PathOf("good.json");
  // Deliberately not a real backup: whatever the tool might write in its place would differ from
  // this text.
  std::ofstream(good) << "{\"the\": \"last good backup\"}\n";
  const CliRun run = Cli({"backup", "-o", good, "--wait", "200"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("no node answered"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(good + " was left as it was"), std::string::npos) << run.err;
  std::ifstream in(good);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "{\"the\": \"last good backup\"}\n");
  // Counts the entries of the test's folder. The old backup must be the only one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file is left behind";
}

// A folder that takes no new file, even from root: read-only and immutable.
// The flag is taken away again when the object goes.
class ReadOnlyFolder {
 public:
  // The immutable flag goes on last, because the mode of an immutable folder can no longer be
  // changed. The mode alone would not do, since root may write regardless of it.
  explicit ReadOnlyFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    ::chmod(path_.c_str(), 0555);
    SetImmutable(true);
  }
  // Works in the reverse order: the flag must be off before chmod can succeed, and the folder must
  // be writable again before it can be cleaned up.
  ~ReadOnlyFolder() {
    SetImmutable(false);
    ::chmod(path_.c_str(), 0755);
  }
  // A copy would lift the protection when it was destroyed, while the first object still counted
  // on it.
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  // Asks the kernel for the actual result instead of trusting the constructor. If the flag could
  // not be set and the test runs as root, the folder is writable and this returns false.
  bool TakesNoFile() const { return ::access(path_.c_str(), W_OK) != 0; }

 private:
  // Failures are passed over silently, because not every file system or user can set this flag;
  // TakesNoFile shows whether it worked.
  void SetImmutable(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    // Reads the flags first and changes a single bit, so the other attributes of the folder are
    // kept.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  std::filesystem::path path_;
};

// A backup that cannot be written where the user asked is a failure of the
// run, whether the disk is full or the folder read-only; a name that can
// never be a backup file stays a bad argument.
TEST_F(CliEndToEnd, BackupThatCannotBeWrittenFails) {
  StartSimulator(2);
  const ReadOnlyFolder readOnly(PathOf("read-only"));
  // Without a folder that really refuses files, the second case would succeed and prove nothing.
  // The destructor of readOnly still runs when the test is skipped.
  if (!readOnly.TakesNoFile()) GTEST_SKIP() << "no folder here can be made read-only for root";
  const struct {
    std::string output;
    int status;
    std::string says;
  } cases[] = {
      {"/dev/full", 1, "No space left on device"},
      {PathOf("read-only") + "/backup.json", 1, "cannot be written"},
      {PathOf("."), 2, "is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const CliRun run = Cli({"backup", "-o", c.output, "--wait", "300"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

TEST_F(CliEndToEnd, BackupWritesThroughLinksPipesAndStandardOutput) {
  StartSimulator(2);
  const auto holdsTwoNodes = [](const json& document) {
    return document.is_object() && document["nodes"].size() == 2u;
  };
  {
    SCOPED_TRACE("a symlink is written through to its target");
    std::ofstream(PathOf("real.json")) << "old";
    // The target is relative, so it is resolved from the folder of the link and not from the
    // working directory.
    std::filesystem::create_symlink("real.json", PathOf("link.json"));
    const CliRun run = Cli({"backup", "-o", PathOf("link.json"), "--wait", "300"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Renaming a finished file over the link would have replaced it with a plain file and left
    // real.json old.
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link.json")));
    EXPECT_TRUE(holdsTwoNodes(ReadJson(PathOf("real.json"))));
  }
  {
    SCOPED_TRACE("a link planted where a temporary file might go is never followed");
    std::ofstream(PathOf("victim")) << "untouched";
    // If the tool opened this predictable name and followed the link, the backup would land in
    // "victim".
    std::filesystem::create_symlink(PathOf("victim"), PathOf("fresh.json.part"));
    const CliRun run = Cli({"backup", "-o", PathOf("fresh.json"), "--wait", "300"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(std::filesystem::is_symlink(PathOf("fresh.json")));
    EXPECT_TRUE(holdsTwoNodes(ReadJson(PathOf("fresh.json"))));
    std::ifstream victim(PathOf("victim"));
    std::string text;
    victim >> text;
    EXPECT_EQ(text, "untouched");
  }
  {
    SCOPED_TRACE("a FIFO is written directly");
    ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
    // Opened for reading first, so the program's open does not wait; two
    // nodes' JSON fits the pipe's buffer.
    const int fd = ::open(PathOf("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const CliRun run = Cli({"backup", "-o", PathOf("pipe"), "--wait", "300"});
    std::string received;
    char buffer[4096];
    // By now the program has exited and no writer is left, so read returns what is still in the
    // pipe and then 0, which ends the loop.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_fifo(PathOf("pipe")));
    EXPECT_TRUE(holdsTwoNodes(json::parse(received, nullptr, false))) << received;
  }
  {
    SCOPED_TRACE("a character device is written as it is, never replaced");
    const CliRun run = Cli({"backup", "-o", "/dev/null", "--wait", "300"});
    EXPECT_EQ(run.status, 0) << run.err;
    // As root, a rename onto /dev/null would succeed and leave an ordinary file there for the
    // whole system.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  }
  {
    SCOPED_TRACE("/dev/stdout, a pipe reached through /proc/self/fd, is written directly");
    const CliRun run = Cli({"backup", "-o", "/dev/stdout", "--wait", "300"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(holdsTwoNodes(json::parse(run.out, nullptr, false))) << run.out;
  }
  {
    SCOPED_TRACE("- is standard output");
    const CliRun run = Cli({"backup", "-o", "-", "--wait", "300"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(holdsTwoNodes(json::parse(run.out, nullptr, false))) << run.out;
    EXPECT_FALSE(std::filesystem::exists("-")) << "no file named -";
    // Clears up after a failed check; when there is no such file, remove just returns false.
    std::filesystem::remove("-");
  }
}

TEST_F(CliEndToEnd, RestoreAfterChangesGivesBackTheSameBackup) {
  StartSimulator(3);
  ASSERT_EQ(Cli({"backup", "-o", PathOf("before.json"), "--wait", "300"}).status, 0);
  // The address changes too, so the restore cannot find this node at the address in the file and
  // has to match it by MAC.
  ASSERT_EQ(Cli({"set", Ip(0), "--netmask", "255.255.0.0", "--universe", "17", "--outputs", "1",
                 "--ip", "127.0.0.30"})
                .status,
            0);
  ASSERT_EQ(Cli({"set", Ip(1), "--server", "10.1.1.1", "--gateway", "10.1.1.254"}).status, 0);
  SendToNode(2, BuildSetAutoPatch(AutoPatchSettings{0x21, 3, 10, 20, 0x09}));
  // SendToNode does not wait for the node. Without this the restore could read the old AutoPatch
  // settings and find nothing to put back.
  ASSERT_TRUE(simulator_->WaitUntil(
      [](std::span<const sim::SimNode> nodes) { return nodes[2].modes == 0x21; },
      std::chrono::seconds(5)));

  const CliRun restore = Cli({"restore", PathOf("before.json"), "--wait", "300"});
  ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
  EXPECT_NE(restore.out.find("ip           127.0.0.30 -> 127.0.0.2"), std::string::npos)
      << restore.out;
  EXPECT_EQ(Node(0).address, 0x7F000002u);

  ASSERT_EQ(Cli({"backup", "-o", PathOf("after.json"), "--wait", "300"}).status, 0);
  const json before = ReadJson(PathOf("before.json")), after = ReadJson(PathOf("after.json"));
  // Checked first, so that two empty or incomplete backups cannot pass as equal below.
  ASSERT_EQ(before["nodes"].size(), 3u);
  // Compares the node entries only; the test makes no claim about the rest of the document.
  EXPECT_EQ(before["nodes"], after["nodes"]);
}

TEST_F(CliEndToEnd, DryRunSendsNothingThatChangesANode) {
  StartSimulator(2);
  ASSERT_EQ(Cli({"backup", "-o", PathOf("before.json"), "--wait", "300"}).status, 0);
  ASSERT_EQ(Cli({"set", Ip(1), "--netmask", "255.255.255.0", "--universe", "5", "--outputs", "none",
                 "--ip", "127.0.0.31"})
                .status,
            0);
  SendToNode(0, BuildSetAutoPatch(AutoPatchSettings{0x21, 3, 10, 20, 0x09}));
  ASSERT_TRUE(simulator_->WaitUntil(
      [](std::span<const sim::SimNode> nodes) { return nodes[0].modes == 0x21; },
      std::chrono::seconds(5)));
  // Taken after both changes have arrived: the dry run must leave the nodes as they are now, not
  // as they are in the file.
  const auto first = SettingsOf(Node(0)), second = SettingsOf(Node(1));

  const CliRun run = Cli({"restore", PathOf("before.json"), "--dry-run", "--wait", "300"});
  // Status 1 because the nodes differ from the file, so a script can use a dry run to check a rig.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("netmask      255.255.255.0 -> 255.0.0.0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("autopatch"), std::string::npos) << run.out;
  EXPECT_EQ(SettingsOf(Node(0)), first);
  EXPECT_EQ(SettingsOf(Node(1)), second);
}

TEST_F(CliEndToEnd, ANodeThatVanishesMidRestoreIsReported) {
  // Every reply waits 60 ms, so the node is gone before it acknowledges the
  // change that makes it vanish, however slowly this test's threads run.
  StartSimulator(2, 60);
  // The timeout of 300 ms leaves ample room for the reply delay of 60 ms, so a node that is still
  // there is not taken for lost. This also uses the form with an equals sign.
  const std::string slow = "--timeout=300";
  ASSERT_EQ(Cli({slow, "backup", "-o", PathOf("before.json"), "--wait", "300"}).status, 0);
  // A copy from before the changes: the thread below recognises the first restored setting by its
  // netmask, and the messages are checked with its MAC.
  const sim::SimNode original = Node(1);
  ASSERT_EQ(Cli({slow, "set", Ip(1), "--netmask", "255.255.255.0", "--broadcast", "127.0.0.255",
                 "--server", "10.0.0.1", "--universe", "9", "--outputs", "3"})
                .status,
            0);
  // The rig loses the node as soon as the first change reaches it.
  std::thread unplug([&] {
    // The netmask is the first setting restored, so its return to the saved value marks the moment
    // the change has arrived but its reply is still held back. The limit of 20 seconds keeps a
    // failed restore from hanging the test.
    simulator_->WaitUntil(
        [&](std::span<const sim::SimNode> nodes) { return nodes[1].netmask == original.netmask; },
        std::chrono::seconds(20));
    simulator_->Stop();
  });
  // No ASSERT may stand between the start of the thread and its join: returning early would
  // destroy a joinable std::thread, which ends the whole process.
  const CliRun run = Cli({slow, "restore", PathOf("before.json"), "--wait", "300"});
  unplug.join();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find(MacOf(Node(0)) + " at 127.0.0.2: as in the file"), std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find(MacOf(original) + ": netmask: no answer; nothing more was sent"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(MacOf(original) + ": no answer after the changes"), std::string::npos)
      << run.err;
  EXPECT_EQ(Node(1).server, 0x0A000001u) << "the changes after the lost one were not sent";
}

TEST_F(CliEndToEnd, RestoreReportsNodesMissingAndNodesNotInTheFile) {
  StartSimulator(2);
  ASSERT_EQ(Cli({"backup", "-o", PathOf("before.json"), "--wait", "300"}).status, 0);
  json document = ReadJson(PathOf("before.json"));
  const std::string gone = "00:50:C2:00:00:01";
  // The entry is copied before the original is erased. The file then names a MAC that no node has
  // and lacks one that is present, so a single run must report both.
  document["nodes"][gone] = document["nodes"][MacOf(Node(1))];
  document["nodes"][gone]["ip"] = "127.0.0.77";
  document["nodes"].erase(MacOf(Node(1)));
  std::ofstream(PathOf("edited.json")) << document.dump();

  const CliRun run = Cli({"restore", PathOf("edited.json"), "--wait", "300"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(gone + ": in the file, not found"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(MacOf(Node(1)) + " at 127.0.0.3: found, not in the file"),
            std::string::npos)
      << run.err;
}

// A backup from before the document named itself puts the rig back; one of a
// newer version is refused before anything is sent.
TEST_F(CliEndToEnd, RestoreReadsOldBackupsAndRefusesNewerOnes) {
  StartSimulator(1);
  ASSERT_EQ(Cli({"backup", "-o", PathOf("before.json"), "--wait", "300"}).status, 0);
  json old = ReadJson(PathOf("before.json"));
  // Without these two keys the document looks like one from before it named itself; the nodes in
  // it are untouched.
  old.erase("format");
  old.erase("version");
  std::ofstream(PathOf("old.json")) << old.dump();
  json newer = ReadJson(PathOf("before.json"));
  newer["version"] = 2;
  std::ofstream(PathOf("newer.json")) << newer.dump();
  // Changes the node after the files are made, so a refused restore leaves 17 behind and a
  // successful one visibly brings back the saved universe.
  ASSERT_EQ(Cli({"set", Ip(0), "--universe", "17"}).status, 0);

  // The backup and the set have already sent datagrams, so the refusal is measured against this
  // count and not against zero.
  const int receivedBefore = simulator_->Counts().received;
  const CliRun refused = Cli({"restore", PathOf("newer.json"), "--wait", "300"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "varnok-cli: " + PathOf("newer.json") +
                             ": backup version 2 is newer than this program reads (1); use a "
                             "newer Varnok\n");
  EXPECT_EQ(simulator_->Counts().received, receivedBefore);
  EXPECT_EQ(Node(0).universe, 17);

  const CliRun restored = Cli({"restore", PathOf("old.json"), "--wait", "300"});
  EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
  EXPECT_EQ(Node(0).universe, ReadJson(PathOf("before.json"))["nodes"][MacOf(Node(0))]["universe"]);
}

}  // namespace
}  // namespace varnok::cli
