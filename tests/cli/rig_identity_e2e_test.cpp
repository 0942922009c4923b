// varnok-cli on rigs where who a device is can be in doubt: two devices on
// one address, two with one MAC, one of ours and another maker's node on one
// address, a forger answering ArtPoll for another node. Each command that
// would reach the wrong device is refused before anything is sent, and every
// device is listed with what puts it in doubt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/rig_fixture.h"
#include "common/mac.h"
#include "common/text_format.h"

namespace varnok::cli {
namespace {

using nlohmann::json;
using testing::CliRun;

// Each test starts a rig built by one of the SimulatorOptions functions, runs the program through
// Cli, and compares its status and messages with the simulator's own view of the nodes. Nodes are
// known by their index, which stays the same when an address changes or two MACs are equal; MACs
// and addresses are read from there. The simulator must run before Cli, Node or States is used. A
// test that needs a second rig first stops and resets the one it has, as all rigs here use the
// same ports.
constexpr std::uint16_t kToolPort = 29995;
constexpr std::uint16_t kNodePort = 26450;
constexpr Ipv4 kShared = 0x7F000005;  // 127.0.0.5
constexpr Mac kClonedMac = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x42};

std::string MacOf(const sim::SimNode& node) { return varnok::MacText(node.mac); }

// What a node would show if a change had reached it.
std::string StateOf(const sim::SimNode& node) {
  std::string state = MacOf(node) + " " + FormatIpv4(node.address) + " " +
                      std::to_string(node.universe) + " " + node.longName;
  // Only Art-Net nodes have this part. The indicator is included because a locate changes nothing
  // else, and would otherwise go unnoticed in a comparison.
  if (node.artNet) {
    state += " " + node.artNet->shortName +
             (node.artNet->indicator == Indicator::kLocate ? " locate" : " normal");
  }
  return state;
}

class RigIdentity : public testing::RigTest {
 protected:
  // No Art-Net port is given, so RigTest derives 29995 - 1000 = 28995.
  RigIdentity() : RigTest(kToolPort, kNodePort, "varnok-identity-") {}

  // Unlike RunArtNet this adds no "artnet" word, so a test can run either family of commands. The
  // options of RunCli come first, then --quiet, the command, and the wait of 300 ms at the end.
  CliRun Cli(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--quiet");
    arguments.insert(arguments.end(), {"--wait", "300"});
    return RunCli(arguments);
  }
  // One entry per node in index order, so two results can be compared directly and a difference
  // points to its node.
  std::vector<std::string> States() {
    std::vector<std::string> states;
    for (int i = 0; i < simulator_->NodeCount(); ++i) states.push_back(StateOf(Node(i)));
    return states;
  }
  std::string PathOf(const std::string& name) { return (folder_ / name).string(); }
};

// The rigs: each a simulator layout, named for what is untidy about it.
sim::SimulatorOptions TwoOfOursOnOneAddress() {
  sim::SimulatorOptions o;
  o.nodeCount = 3;  // .2 alone, then two at .5
  // The keys are node indexes; node 0 isn't listed and keeps its default address.
  o.nodeAddresses = {{1, kShared}, {2, kShared}};
  return o;
}
// The addresses stay different, so only the MAC is in doubt here.
sim::SimulatorOptions TwoOfOursWithOneMac() {
  sim::SimulatorOptions o;
  o.nodeCount = 2;
  o.macs = {{0, kClonedMac}, {1, kClonedMac}};
  return o;
}
sim::SimulatorOptions OursAndAnotherOnOneAddress() {
  sim::SimulatorOptions o;
  o.nodeCount = 1;
  o.artNetNodeCount = 1;
  o.nodeAddresses = {{1, 0x7F000002}};
  return o;
}
// Nothing clashes in this rig; a clash can only come from the new address in a command.
sim::SimulatorOptions OursBesideAnother() {
  sim::SimulatorOptions o;
  o.nodeCount = 1;        // 127.0.0.2
  o.artNetNodeCount = 1;  // 127.0.0.3
  return o;
}
sim::SimulatorOptions AForger() {
  sim::SimulatorOptions o;
  o.nodeCount = 0;
  o.artNetNodeCount = 2;  // .2 the real node, .3 answering as it
  o.macs = {{1, {0x02, 0xA4, 0x00, 0x00, 0x00, 0x00}}};
  o.claimedAddresses = {{1, 0x7F000002}};
  return o;
}

// Runs every row on a new simulator and checks three things: the refusal says why, nothing is
// printed as a result, and each node's state is the same as before.
TEST_F(RigIdentity, ACommandThatCouldReachAnotherDeviceIsRefusedAndSendsNoChange) {
  struct Case {
    const char* what;
    // A function rather than ready options, so each row builds its own when its turn comes.
    std::function<sim::SimulatorOptions()> rig;
    std::vector<std::string> command;  // "{1}" stands for node 1's MAC
    std::string says;                  // here too
  };
  // The first rows name a target that more than one device answers for; the --ip rows on the tidy
  // rig name a free target but a new address that is already taken, by a node or by this PC.
  const Case cases[] = {
      {"a change by MAC to one of two nodes on one address",
       TwoOfOursOnOneAddress,
       {"set", "{1}", "--universe", "42"},
       "nothing can reach one of them alone"},
      {"a change by address that two nodes answer",
       TwoOfOursOnOneAddress,
       {"set", "127.0.0.5", "--universe", "42"},
       "give each device an address of its own"},
      {"a read by address that two nodes answer",
       TwoOfOursOnOneAddress,
       {"show", "127.0.0.5"},
       "127.0.0.5 answers as {1} (Zoridu node) and {2} (Zoridu node)"},
      {"a new address by address that two nodes answer",
       TwoOfOursOnOneAddress,
       {"set", "127.0.0.5", "--ip", "127.0.0.9"},
       "give each device an address of its own"},
      {"a change by a MAC two nodes answer with",
       TwoOfOursWithOneMac,
       {"set", "{0}", "--universe", "42"},
       "two devices share one MAC"},
      {"our node's address shared with another maker's node",
       OursAndAnotherOnOneAddress,
       {"set", "127.0.0.2", "--universe", "42"},
       "give each device an address of its own"},
      {"another maker's node on our node's address",
       OursAndAnotherOnOneAddress,
       {"artnet", "set", "127.0.0.2", "--short-name", "X"},
       "give each device an address"},
      {"our node onto another maker's node's address",
       OursBesideAnother,
       {"set", "127.0.0.2", "--ip", "127.0.0.3"},
       "127.0.0.3 is taken by 02:A4:00:00:00:00 (Art-Net node)"},
      {"another maker's node onto our node's address",
       OursBesideAnother,
       {"artnet", "set", "127.0.0.3", "--ip", "127.0.0.2"},
       "127.0.0.2 is taken by {0} (Zoridu node)"},
      {"our node onto this PC's address",
       OursBesideAnother,
       {"set", "127.0.0.2", "--ip", "127.0.0.1"},
       "127.0.0.1 is an address of this PC"},
      {"a locate by a MAC a forger answers with too",
       AForger,
       {"artnet", "locate", "{0}"},
       "{0} answers from 127.0.0.2 and from 127.0.0.3: two devices share one MAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartSimulator(c.rig());
    // Taken before the command runs, as the reference for the last check.
    const std::vector<std::string> before = States();
    // The MACs of nodes 0 to 2 in place of {0} to {2}, sorted as the tool names them.
    std::vector<std::string> macs;
    for (int i = 0; i < simulator_->NodeCount(); ++i) macs.push_back(MacOf(Node(i)));
    // Only the rig with two nodes on one address has three nodes. The message names those two in
    // MAC order, so {1} must be the lower MAC. The commands can use either, since both nodes are
    // at 127.0.0.5.
    if (macs.size() == 3 && macs[2] < macs[1]) std::swap(macs[1], macs[2]);
    // Works on its own copy and searches again from the start after each replacement. It ends
    // because a MAC's text has no braces and so never brings in a new mark.
    const auto filled = [&](std::string text) {
      for (std::size_t i = 0; i < macs.size(); ++i) {
        const std::string mark = "{" + std::to_string(i) + "}";
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
          text.replace(at, mark.size(), macs[i]);
        }
      }
      return text;
    };
    std::vector<std::string> command;
    for (const std::string& word : c.command) command.push_back(filled(word));
    const CliRun run = Cli(command);
    EXPECT_EQ(run.status, 1) << "refused: the rig is in the way";
    EXPECT_NE(run.err.find(filled(c.says)), std::string::npos) << filled(c.says) << "\n" << run.err;
    // For the "show" row this means that no reading is printed that might belong to the other
    // node.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(States(), before) << "no node was changed";
    // The checks above are EXPECTs, so a failed row still gets here and the next one can start on
    // the same ports.
    simulator_->Stop();
    simulator_.reset();
  }
}

TEST_F(RigIdentity, EveryDeviceIsListedWithWhatPutsItInDoubt) {
  StartSimulator(TwoOfOursOnOneAddress());
  const CliRun discover = Cli({"discover", "--json"});
  // A doubtful rig gives status 1 even though the list is complete, so a script has to read the
  // output as well as the status.
  EXPECT_EQ(discover.status, 1);
  const json nodes = json::parse(discover.out);
  ASSERT_EQ(nodes.size(), 3u) << "both nodes on 127.0.0.5 are listed";
  for (const json& node : nodes) {
    if (node["ip"] != "127.0.0.5") {
      // A node without doubt has no "clash" key at all, rather than an empty list.
      EXPECT_FALSE(node.contains("clash"));
      continue;
    }
    ASSERT_TRUE(node.contains("clash")) << node.dump();
    // Each of the two entries must name its counterpart, not itself, whichever order they are
    // listed in.
    const std::string other = node["mac"] == MacOf(Node(1)) ? MacOf(Node(2)) : MacOf(Node(1));
    EXPECT_EQ(node["clash"][0], "127.0.0.5 also answers as " + other + " (Zoridu node)");
  }
  simulator_->Stop();
  simulator_.reset();

  StartSimulator(AForger());
  const CliRun list = Cli({"artnet", "list", "--json"});
  EXPECT_EQ(list.status, 1);
  const json devices = json::parse(list.out);
  ASSERT_EQ(devices.size(), 2u) << "the forger never replaces the node it copies";
  EXPECT_EQ(devices[0]["ip"], "127.0.0.2");
  EXPECT_EQ(devices[0]["short_name"], "Art-Net 1");
  // Null when a reply names the address it came from. For the forger, "ip" is where the reply came
  // from and "named_ip" is what it claims.
  EXPECT_EQ(devices[0]["named_ip"], nullptr);
  EXPECT_EQ(devices[1]["ip"], "127.0.0.3");
  EXPECT_EQ(devices[1]["named_ip"], "127.0.0.2");
  // The forger copies both the MAC and the address of node 0, and two entries are expected.
  EXPECT_EQ(devices[1]["clash"].size(), 2u) << devices[1].dump();
  // The real node, named by its own address, is reached alone.
  const CliRun locate = Cli({"artnet", "locate", "127.0.0.2"});
  EXPECT_EQ(locate.status, 0) << locate.err;
  // By MAC this locate is refused, as the table above shows; by address it must light node 0 and
  // leave the forger as it was.
  EXPECT_EQ(Node(0).artNet->indicator, Indicator::kLocate);
  EXPECT_EQ(Node(1).artNet->indicator, Indicator::kNormal);
}

// An empty list counts as a failure with a message, so a script doesn't take silence for a rig in
// order.
TEST_F(RigIdentity, NoAnswerIsNoSuccess) {
  sim::SimulatorOptions none;
  none.nodeCount = 0;
  StartSimulator(none);
  const CliRun list = Cli({"artnet", "list"});
  EXPECT_EQ(list.status, 1);
  EXPECT_NE(list.err.find("no Art-Net node answered"), std::string::npos) << list.err;
}

// Covers a partial backup to a new file, a partial backup over an existing file, and a rig where
// no node can be stored.
TEST_F(RigIdentity, ABackupKeepsEveryNodeToldApartAndNamesTheOthers) {
  StartSimulator(TwoOfOursOnOneAddress());
  const std::string file = PathOf("rig.json");
  const CliRun backup = Cli({"backup", "-o", file});
  // Status 1 although a file is written, because two of the three nodes are not in it.
  EXPECT_EQ(backup.status, 1);
  for (const int shared : {1, 2}) {
    EXPECT_NE(backup.err.find(MacOf(Node(shared)) + " at 127.0.0.5: left out of the backup"),
              std::string::npos)
        << backup.err;
  }
  std::ifstream in(file);
  // With exceptions off, a missing or broken file gives a discarded value, and the next line fails
  // the test instead of the parser throwing.
  const json document = json::parse(in, nullptr, false);
  ASSERT_TRUE(document.is_object()) << "a new file keeps what was read";
  // The nodes are stored under their MACs, so two nodes with one MAC would have to share an entry.
  EXPECT_EQ(document["nodes"].size(), 1u);
  EXPECT_TRUE(document["nodes"].contains(MacOf(Node(0))));

  // A file the user had stays as it was.
  { std::ofstream(file) << "the last good backup\n"; }
  EXPECT_EQ(Cli({"backup", "-o", file}).status, 1);
  // A second stream, because the first has already been read to its end.
  std::ifstream again(file);
  std::string kept;
  std::getline(again, kept);
  EXPECT_EQ(kept, "the last good backup");
  simulator_->Stop();
  simulator_.reset();

  // Cloned MACs: every node answered, none could be kept under its MAC.
  StartSimulator(TwoOfOursWithOneMac());
  const CliRun cloned = Cli({"backup"});
  EXPECT_EQ(cloned.status, 1);
  // This message must be absent: both nodes did answer, and saying otherwise would send the user
  // looking for a network fault.
  EXPECT_EQ(cloned.err.find("no node answered"), std::string::npos) << cloned.err;
  EXPECT_NE(cloned.err.find("no node could be backed up"), std::string::npos) << cloned.err;
}

// The one change by MAC that is let through on a shared address, since it is what ends the clash.
// Setting the universe the same way is refused in the table above.
TEST_F(RigIdentity, OurNodeOnASharedAddressIsMovedAwayByItsMac) {
  StartSimulator(TwoOfOursOnOneAddress());
  const std::string mac = MacOf(Node(2));
  const CliRun run = Cli({"set", mac, "--ip", "127.0.0.9"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Index 2 is still the same node after the move; 0x7F000009 is 127.0.0.9.
  EXPECT_EQ(Node(2).address, 0x7F000009u);
  EXPECT_EQ(Node(1).address, kShared) << "the other node stays";
}

// Without a netmask typed, a new address is judged by the one the node
// says it has: its subnet's network and broadcast addresses are refused.
TEST_F(RigIdentity, ANewAddressIsJudgedByTheNodesOwnNetmask) {
  StartSimulator(OursBesideAnother());  // the Art-Net node at 127.0.0.3, on 127.0.0.0/8
  for (const char* address : {"127.0.0.0", "127.255.255.255"}) {
    SCOPED_TRACE(address);
    const CliRun run = Cli({"artnet", "set", "127.0.0.3", "--ip", address});
    EXPECT_EQ(run.status, 1);
    // This refusal is looked for in standard output, while the clash refusals above are on
    // standard error.
    EXPECT_NE(run.out.find("of 127.0.0.0/8, the node's subnet"), std::string::npos) << run.out;
    EXPECT_EQ(Node(1).address, 0x7F000003u);
  }
  // Outside 127.0.0.x but inside the node's /8, so it is accepted; a guessed /24 would place it in
  // another subnet. In hex, 1.50 is the 0132 at the end of the address.
  const CliRun run = Cli({"artnet", "set", "127.0.0.3", "--ip", "127.0.1.50"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Node(1).address, 0x7F000132u);
}

}  // namespace
}  // namespace varnok::cli
