// varnok-cli artnet run as a real program against simulated standard
// Art-Net nodes, inside a private network namespace, on ports of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "artnet/artnet_frames.h"
#include "cli/rig_fixture.h"
#include "common/text_format.h"

namespace varnok::cli {
namespace {

using nlohmann::json;
using testing::CliRun;
using namespace std::chrono_literals;

// Runs the artnet commands against the simulator and checks both ends: the exit status and printed
// text on one side, the state the simulated nodes hold on the other. A test calls StartRig first,
// then RunArtNet, and compares the output with what Node or Standard returns, so a printed "ok" is
// not taken on its word. In these cases status 0 means done, 2 a bad argument or an Art-Net port
// that cannot be opened, and 1 that the rig or a device stands in the way. Node, Standard and
// Received read the running simulator, so they have a meaning only after StartRig.
constexpr std::uint16_t kToolPort = 39999;  // port 9999's stand-in: artnet never binds it
constexpr std::uint16_t kNodePort = 36454;
constexpr std::uint16_t kArtNetPort = 36455;  // the tool's own Art-Net port

// Our one node is 127.0.0.2; the Art-Net nodes follow at .3 and .4.
constexpr const char* kFirstArtNet = "127.0.0.3";

class ArtNetEndToEnd : public testing::RigTest {
 protected:
  ArtNetEndToEnd() : RigTest(kToolPort, kNodePort, "varnok-artnet-e2e-", kArtNetPort) {}

  void StartRig(int ports = 6, int devices = 2, std::map<int, sim::ArtNetNodeQuirks> quirks = {}) {
    sim::SimulatorOptions options;
    options.artNetQuirks = std::move(quirks);
    // Our node takes index 0 in the simulator, which is why Standard adds one to its argument.
    options.nodeCount = 1;
    options.artNetNodeCount = 2;
    options.portsPerNode = ports;
    options.rdmDevices = devices;
    options.verbose = false;
    StartSimulator(options);
  }
  // Returns a copy, so a result kept from before a command still shows the old state afterwards.
  // `k` is 0 or 1 here; the node must be an Art-Net one, because its artNet is dereferenced
  // without a check.
  sim::SimArtNetNode Standard(int k) { return *Node(1 + k).artNet; }
  int Received() { return simulator_->Counts().received; }
};

TEST_F(ArtNetEndToEnd, ListMergesEveryBindIntoOneNodeWithAllItsPorts) {
  StartRig();
  const CliRun run = RunArtNet({"list", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json nodes = json::parse(run.out);
  ASSERT_EQ(nodes.size(), 3u);  // our node answers ArtPoll too
  // The node is looked up by address so that the test does not depend on the order of the list.
  // The pointer leads into `nodes` and lives only as long as it does.
  const json* artNet = nullptr;
  for (const json& n : nodes) {
    if (n["ip"] == kFirstArtNet) artNet = &n;
  }
  ASSERT_NE(artNet, nullptr);
  EXPECT_EQ((*artNet)["short_name"], "Art-Net 1");
  EXPECT_EQ((*artNet)["rdm"], true);
  EXPECT_EQ((*artNet)["dhcp"], false);
  EXPECT_EQ((*artNet)["indicator"], "normal");
  EXPECT_EQ((*artNet)["esta"], 0x7FF0);
  const json& ports = (*artNet)["ports"];
  // Ports are numbered across binds: ports[3] is port 4, the last of bind 1, and ports[4] is port
  // 5, the first of bind 2.
  ASSERT_EQ(ports.size(), 6u);
  EXPECT_EQ(ports[3]["bind_index"], 1);
  EXPECT_EQ(ports[4]["bind_index"], 2);
  EXPECT_EQ(ports[5]["port"], 6);
  // On this node universes start at 0, so port 6 carries universe 5.
  EXPECT_EQ(ports[5]["universe"], 5);
  EXPECT_EQ(ports[5]["direction"], "out");
  EXPECT_EQ(ports[5]["merge"], "htp");

  const CliRun table = RunArtNet({"list"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("02:A4:00:00:00:01  127.0.0.4"), std::string::npos) << table.out;
  // The second node sits one Sub-Net higher: 0:1:0 is 0 * 256 + 1 * 16 + 0 = 16, the number in
  // brackets.
  EXPECT_NE(table.out.find("out 0:1:0 (16), out 0:1:1 (17)"), std::string::npos) << table.out;
}

TEST_F(ArtNetEndToEnd, SetChangesNamesUniversesMergeAndAddressAndReadsThemBack) {
  StartRig();
  // Ports 5 and 6 are all the ports of the second bind and both go to Net 2, Sub-Net 3. Moving
  // just one of them there would break the rule that a bind's ports share these two.
  const CliRun run =
      RunArtNet({"set", kFirstArtNet, "--short-name", "Rack", "--long-name", "B\xC3\xBChne links",
                 "--universe", "5=2:3:4", "--universe", "6=2:3:5", "--merge", "1=ltp", "--ip",
                 "127.0.0.60", "--netmask", "255.0.0.0", "--gateway", "127.0.0.1"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The space after "ip" keeps a longer word that starts with it from passing for the row.
  for (const char* field : {"short name", "long name", "port 5 universe", "port 6 universe",
                            "port 1 merge", "ip ", "netmask", "gateway"}) {
    EXPECT_NE(run.out.find(field), std::string::npos) << field << "\n" << run.out;
  }
  EXPECT_EQ(run.out.find("DIFFERS"), std::string::npos) << run.out;
  const sim::SimNode node = Node(1);
  // Addresses are held as plain numbers with the first part highest: 0x3C is 60, so this is
  // 127.0.0.60.
  EXPECT_EQ(node.address, 0x7F00003Cu);
  EXPECT_EQ(node.gateway, 0x7F000001u);
  EXPECT_EQ(node.artNet->shortName, "Rack");
  EXPECT_EQ(node.artNet->longName, "B\xFChne links");  // as Latin-1, as the node keeps names
  EXPECT_NE(run.out.find("B\xC3\xBChne links"), std::string::npos) << run.out;
  EXPECT_EQ(node.artNet->binds[1].net, 2);
  EXPECT_EQ(node.artNet->binds[1].subNet, 3);
  // Port 6 is the second port of the second bind: (6 - 1) / 4 = 1 and (6 - 1) % 4 = 1. Its
  // portSwitch holds just the last part of 2:3:5.
  EXPECT_EQ(node.artNet->binds[1].ports[1].portSwitch, 5);
  EXPECT_TRUE(node.artNet->binds[0].ports[0].ltp);
  EXPECT_EQ(node.artNet->binds[0].net, 0);  // the other bind untouched
  // The other Art-Net node heard nothing but the poll.
  EXPECT_EQ(Standard(1).shortName, "Art-Net 2");
}

TEST_F(ArtNetEndToEnd, RefusedChangesSendNothingToTheNode) {
  StartRig();
  // Taken before the first refused command and compared after the last, so one comparison covers
  // the whole table of cases.
  const sim::SimArtNetNode before = Standard(0);
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
    // Cases that give no third value keep 2.
    int status = 2;  // a bad argument; 1: the rig is in the way
  };
  const Case cases[] = {
      {{"--universe", "7=1"}, "no port 7"},
      {{"--universe", "1=1:0:0"}, "share one Net and Sub-Net"},
      {{"--ip", "127.0.0.4"}, "127.0.0.4 is taken by", 1},
      {{"--ip", "127.0.0.255", "--netmask", "255.255.255.0"}, "broadcast address", 1},
      {{"--universe", "1=40000"}, "not 0 to 32767"},
      {{"--merge", "2=loud"}, "not htp or ltp"},
      {{"--dhcp", "maybe"}, "not on or off"},
      {{"--short-name", "Pr\xE2\x82\xAC"}, "--short-name: only Latin-1 characters"},
      {{"--short-name", ""}, "--short-name: an empty name"},
      {{"--long-name", ""}, "--long-name: an empty name"},
      {{"--short-name", "Stage\tLeft"}, "--short-name: a control character"},
      {{"--long-name", "Stage\nLeft"}, "--long-name: a control character"},
      {{"--long-name", "Stage\xC2\x85Left"}, "--long-name: a control character"},
  };
  // The cases share one rig. That works only because a refused command leaves the node as it was
  // for the next.
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"set", kFirstArtNet};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CliRun run = RunArtNet(arguments);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  const sim::SimArtNetNode after = Standard(0);
  EXPECT_EQ(after.shortName, before.shortName);
  EXPECT_EQ(after.longName, before.longName);
  EXPECT_EQ(after.binds[0].net, before.binds[0].net);
  EXPECT_EQ(after.binds[0].ports[0].portSwitch, before.binds[0].ports[0].portSwitch);
  EXPECT_EQ(Node(1).address, 0x7F000003u);
}

TEST_F(ArtNetEndToEnd, LocateAndOffAreConfirmedByTheIndicatorBits) {
  StartRig(4, 0);
  // The node is named by its MAC here and by its IP address for --off below, so both ways of
  // naming a target are covered.
  CliRun run = RunArtNet({"locate", "02:A4:00:00:00:00"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The row holds the value before, the value asked for and the verdict. The spaces belong to the
  // expected text, so a change of column widths breaks this check.
  EXPECT_NE(run.out.find("indicator        normal               locate               ok"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Standard(0).indicator, Indicator::kLocate);
  // Only the named node may blink; the other one hears the poll too.
  EXPECT_EQ(Standard(1).indicator, Indicator::kNormal);
  run = RunArtNet({"locate", kFirstArtNet, "--off"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Standard(0).indicator, Indicator::kNormal);
}

TEST_F(ArtNetEndToEnd, ANodeThatDoesNotAnswerIsStatusOne) {
  StartRig(4, 0);
  // The two Art-Net nodes are running and can answer the poll, but an answer from another address
  // must not count as one from 127.0.0.99.
  const CliRun run = RunArtNet({"locate", "127.0.0.99"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("127.0.0.99: no Art-Net node answered as it"), std::string::npos)
      << run.err;
}

TEST_F(ArtNetEndToEnd, RdmListsEveryDeviceBehindEveryPort) {
  StartRig(6, 2);
  CliRun run = RunArtNet({"rdm", kFirstArtNet, "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json devices = json::parse(run.out);
  // Six ports with two devices each. The list runs in port order, so index 11 is the second device
  // behind port 6.
  ASSERT_EQ(devices.size(), 12u);
  // Kept in a variable because `expected` refers to a device inside it; a reference into the
  // temporary that Standard returns would dangle.
  const sim::SimArtNetNode node = Standard(0);
  const sim::SimRdmDevice& expected = node.binds[1].ports[1].devices[1];
  const json& last = devices[11];
  EXPECT_EQ(last["port"], 6);
  // The simulator builds the second half of a UID from node, port and device: 0001 is the first
  // node, 05 is port 6 counted from 0, and 01 is the second device.
  EXPECT_EQ(last["uid"], "7FF0:00010501");
  EXPECT_EQ(last["manufacturer"], 0x7FF0);
  EXPECT_EQ(last["model"], expected.modelId);
  EXPECT_EQ(last["label"], expected.label);
  EXPECT_EQ(last["dmx_address"], expected.startAddress);
  EXPECT_EQ(last["footprint"], expected.footprint);
  EXPECT_EQ(last["software_version"], expected.softwareVersion);

  run = RunArtNet({"rdm", kFirstArtNet, "--port", "2", "--flush"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The digits 0101 name the second device behind port 2, so the row shows that the port asked for
  // was the one read.
  EXPECT_NE(run.out.find("7FF0:00010101  0x7FF0  0x0100  Dimmer 1.2.2"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("7FF0:00010001"), std::string::npos) << "port 1 was not asked";
}

TEST_F(ArtNetEndToEnd, RdmSetsReadBackAndNackReasonsAreWords) {
  StartRig(4, 2);
  CliRun run = RunArtNet({"rdm", kFirstArtNet, "--uid", "7FF0:00010201", "--dmx-address", "100",
                          "--label", "Spot B\xC3\xBChne", "--identify", "on"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The command gave only a UID. The tool found the port itself, and 02 in the UID is port 3
  // counted from 0.
  EXPECT_NE(run.out.find("port 3"), std::string::npos) << run.out;
  const sim::SimRdmDevice device = Standard(0).binds[0].ports[2].devices[1];
  EXPECT_EQ(device.startAddress, 100);
  EXPECT_EQ(device.label, "Spot B\xFChne");
  EXPECT_TRUE(device.identifying);

  // A footprint of 4 from 511 runs past channel 512: the device refuses.
  run = RunArtNet({"rdm", kFirstArtNet, "--uid", "7FF0:00010201", "--dmx-address", "511"});
  // Status 1, not 2: 511 is a valid DMX address, and it is the device that turns it down, as 511 +
  // 4 - 1 = 514.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("SET refused: NACK: data out of range"), std::string::npos) << run.out;
  // Still the value from the first command.
  EXPECT_EQ(Standard(0).binds[0].ports[2].devices[1].startAddress, 100);

  run = RunArtNet({"rdm", kFirstArtNet, "--uid", "7FF0:00010201", "--label", "Pr\xE2\x82\xAC"});
  // A label that cannot be written in Latin-1 is a fault of the argument, so the status is 2,
  // unlike the NACK above.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--label: only Latin-1 characters"), std::string::npos) << run.err;
  EXPECT_EQ(Standard(0).binds[0].ports[2].devices[1].label, "Spot B\xFChne");

  // A well-formed UID that is in none of the node's tables.
  run = RunArtNet({"rdm", kFirstArtNet, "--uid", "7FF0:0001FFFF", "--identify", "on"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no such device"), std::string::npos) << run.err;
}

// Ports that say they pass no RDM are not asked, an idle (unpatched) port may
// stay silent, and a node without RDM is answered at once.
TEST_F(ArtNetEndToEnd, RdmAsksOnlyWhatCanAnswerAndSaysWhyForTheRest) {
  sim::ArtNetNodeQuirks first;
  // Port numbers in the quirks count from 1, as in the tool's output.
  first.rdmOffPorts = {2};
  first.idlePorts = {3};
  sim::ArtNetNodeQuirks second;
  second.noRdm = true;
  StartRig(4, 2, {{0, first}, {1, second}});
  CliRun run = RunArtNet({"rdm", kFirstArtNet, "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Two devices answer behind each port; the set folds them into one entry, leaving just the ports
  // that were heard.
  std::set<int> ports;
  for (const json& d : json::parse(run.out)) ports.insert(d["port"].get<int>());
  EXPECT_EQ(ports, (std::set<int>{1, 4})) << run.out;
  EXPECT_NE(run.err.find("port 2: not asked: the node reports RDM disabled on it"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("port 3: no table of devices; the port outputs no data"),
            std::string::npos)
      << run.err;

  run = RunArtNet({"rdm", "127.0.0.4"});
  // Listing a node without RDM is no failure, while the SET to the same node below ends with 1
  // because the change could not be made.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("127.0.0.4 does not support RDM (its ArtPollReply says so); nothing sent"),
            std::string::npos)
      << run.err;
  // A mention of ArtTodData would mean that the tool had asked for a table and missed the answer.
  EXPECT_EQ(run.err.find("ArtTodData"), std::string::npos) << run.err;

  run = RunArtNet({"rdm", "127.0.0.4", "--uid", "7FF0:00020000", "--identify", "on"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("does not support RDM"), std::string::npos) << run.err;
  // The simulated node still has its device behind the port, so a SET that slipped through would
  // show here.
  EXPECT_FALSE(Standard(1).binds[0].ports[0].devices[0].identifying);
}

// A broadcast UID in a node's table is shown as what it is, and never a target.
TEST_F(ArtNetEndToEnd, RdmBroadcastUidIsListedButNeverATarget) {
  sim::ArtNetNodeQuirks quirks;
  quirks.broadcastUidInTable = true;
  StartRig(1, 1, {{0, quirks}});
  CliRun run = RunArtNet({"rdm", kFirstArtNet, "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json devices = json::parse(run.out);
  // The one real device comes first and the broadcast entry after it.
  ASSERT_EQ(devices.size(), 2u) << run.out;
  EXPECT_EQ(devices[1]["uid"], "FFFF:FFFFFFFF");
  EXPECT_EQ(devices[1]["errors"]["device_info"],
            "not a device (broadcast UID in the node's table)");
  run = RunArtNet({"rdm", kFirstArtNet});
  EXPECT_NE(run.out.find("FFFF:FFFFFFFF  0xFFFF  not a device (broadcast UID in the node's table)"),
            std::string::npos)
      << run.out;

  // Read after the two listings, so that only the refused commands below can raise it.
  const int received = Received();
  // A UID is a broadcast when its last eight digits are all F: to everyone, to one manufacturer
  // (7FF0), or to another one written without the colon. Lower case counts as well.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--uid", "ffff:ffffffff", "--identify", "on"},
        std::vector<std::string>{"--uid", "7FF0:FFFFFFFF", "--dmx-address", "5"},
        std::vector<std::string>{"--uid", "0001ffffffff", "--label", "All"}}) {
    std::vector<std::string> all = {"rdm", kFirstArtNet};
    all.insert(all.end(), arguments.begin(), arguments.end());
    run = RunArtNet(all);
    EXPECT_EQ(run.status, 2) << arguments[1];
    EXPECT_NE(run.err.find("is a broadcast UID, not one device"), std::string::npos) << run.err;
  }
  // An equal count means that not even a poll went out: the UID is refused before the network is
  // used.
  EXPECT_EQ(Received(), received) << "something was sent";
}

// A device that answers a SET with ACK_TIMER took it: the tool waits the time
// it names, fetches the queued answer and reads the value back.
TEST_F(ArtNetEndToEnd, RdmWaitsForADeviceThatAnswersAckTimer) {
  sim::ArtNetNodeQuirks quirks;
  // In tenths of a second, so the device asks for 300 ms.
  quirks.ackTimerTenths = 3;
  StartRig(1, 1, {{0, quirks}});
  // Two SETs in one run, so the device has more than one late answer to hand over.
  const CliRun run = RunArtNet(
      {"rdm", kFirstArtNet, "--uid", "7FF0:00010000", "--dmx-address", "50", "--identify", "on"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("refused"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("dmx address  1                    50                   ok"),
            std::string::npos)
      << run.out;
  const sim::SimRdmDevice device = Standard(0).binds[0].ports[0].devices[0];
  EXPECT_EQ(device.startAddress, 50);
  EXPECT_TRUE(device.identifying);
  EXPECT_TRUE(device.queued.empty()) << "the queued answers were fetched";
}

TEST_F(ArtNetEndToEnd, ShortRepliesAreRefusedWithAReason) {
  StartRig(1, 0);
  // A node of an older kind answers with 190 bytes from 127.0.0.70.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7F000046);
  local.sin_port = 0;  // any port: the poll's answers are taken from wherever they come
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  std::atomic<bool> listed{false};
  // The thread holds `listed` by reference and uses the socket, so it must be joined before either
  // goes away.
  std::thread oldNode([fd, &listed] {
    ArtPollReplyContent c;
    c.address = 0x7F000046;
    Bytes reply = BuildArtPollReply(c);
    // A full reply is built and then cut, so its length is the one thing wrong with it.
    reply.resize(190);
    sockaddr_in tool{};
    tool.sin_family = AF_INET;
    tool.sin_addr.s_addr = htonl(kLoopback);
    tool.sin_port = htons(kArtNetPort);
    while (!listed) {  // until the tool has ended, however slowly it starts
      std::this_thread::sleep_for(50ms);
      ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&tool), sizeof tool);
    }
  });
  // No ASSERT may stand between the start of the thread and its join: it would return from the
  // test, and destroying a thread not yet joined ends the program.
  const CliRun run = RunArtNet({"list", "--json"});
  listed = true;
  oldNode.join();
  ::close(fd);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("127.0.0.70: ArtPollReply refused, 190 < 207 bytes"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("127.0.0.70"), std::string::npos);
}

TEST_F(ArtNetEndToEnd, APortHeldByAnotherProgramIsStatusTwo) {
  StartRig(1, 0);
  // A program that binds without letting others share the port.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The address stays zero, which means every local address, so the port is taken on all of them.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kArtNetPort);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  const CliRun run = RunArtNet({"list"});
  ::close(fd);
  // The first socket is closed before this check, since the sharing socket below could not bind
  // beside it.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Art-Net port 36455 is in use by another program"), std::string::npos)
      << run.err;
  // Programs that share it (lighting software, a second varnok-cli) do not stop it.
  const int shared = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Both options have to be set before bind to have an effect on it.
  const int on = 1;
  ::setsockopt(shared, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(shared, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  ASSERT_EQ(::bind(shared, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  const CliRun beside = RunArtNet({"list"});
  ::close(shared);
  // The port opens; the node's reply may reach the other program's socket
  // instead (the system spreads datagrams over sockets sharing a port), so
  // whether it was heard is not this test's question.
  EXPECT_NE(beside.status, 2) << beside.err;
  EXPECT_EQ(beside.err.find("in use"), std::string::npos) << beside.err;
}

}  // namespace
}  // namespace varnok::cli
