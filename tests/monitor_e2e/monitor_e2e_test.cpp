// varnok-cli monitor run as the real program, fed by the tests' own sACN and
// ArtDmx senders over the loopback of a namespace of its own, where
// multicast is switched on: sequence jumps, Stream_Terminated, preview,
// per-address priority, malformed layers, many universes, a priority
// conflict, and the multicast groups it joins; and the levels it shows are
// the ones tshark decodes from the same packets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../monitor/sacn_sender.h"
#include "cli/cli_process.h"
#include "common/text_format.h"
#include "monitor_e2e/tshark_dmx_capture.h"
#include "net/ipv4_text.h"
#include "net/multicast_membership.h"
#include "sim/loopback_only.h"
#include "sim/simulator.h"
#include "support/port_taken.h"

namespace varnok::monitor {
namespace {

using nlohmann::json;
using testing::ArtDmx;
using testing::DecodedDmx;
using testing::SacnSource;
using testing::TsharkDmxCapture;

constexpr std::uint16_t kSacnPort = 25568;
constexpr std::uint16_t kArtNetPort = 26464;
constexpr std::uint16_t kNodePort = 26454;  // the simulated nodes' Art-Net port

// A UDP socket bound to one loopback address, as a console on its own PC.
class Sender {
 public:
  explicit Sender(const char* address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(*ParseIpv4(address));
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    in_addr via{};
    via.s_addr = local.sin_addr.s_addr;
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via);
  }
  ~Sender() { ::close(fd_); }
  void Send(const Bytes& bytes, Ipv4 to, std::uint16_t port) const {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    destination.sin_addr.s_addr = htonl(to);
    ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0,
                       reinterpret_cast<sockaddr*>(&destination), sizeof destination),
              static_cast<ssize_t>(bytes.size()));
  }
  void SendSacn(const Bytes& bytes) const { Send(bytes, kLoopback, kSacnPort); }

 private:
  int fd_ = -1;
};

using varnok::testing::PortTaken;

// The multicast groups the namespace's loopback has joined, as /proc shows
// them (hexadecimal, in network order).
std::string IgmpTable() {
  std::ifstream file("/proc/net/igmp");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string IgmpGroupText(Ipv4 group) { return Format("%08X", htonl(group)); }

class MonitorEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string others;
    if (!sim::OnlyLoopbackInterfaces(&others)) return;
    // Multicast over this namespace's loopback; nothing outside it changes.
    multicastReady_ =
        std::system("ip link set lo multicast on && ip route replace 224.0.0.0/4 dev lo") == 0;
  }
  void SetUp() override {
    std::string others;
    if (!sim::OnlyLoopbackInterfaces(&others))
      GTEST_SKIP() << "needs a namespace with only the loopback; found " << others;
    ASSERT_TRUE(multicastReady_) << "multicast could not be switched on over the loopback";
  }

  static inline bool multicastReady_ = false;

  // Runs `varnok-cli monitor ARGS`; once the ports it listens on are bound
  // (Art-Net's only without --protocol sacn, sACN's only without --protocol
  // artnet), `send` runs on this thread while the program listens.
  cli::testing::CliRun Monitor(std::vector<std::string> arguments,
                               const std::function<void()>& send) {
    const bool artNet = std::find(arguments.begin(), arguments.end(), "sacn") == arguments.end();
    const bool sacn = std::find(arguments.begin(), arguments.end(), "artnet") == arguments.end();
    std::vector<std::string> all = {"--artnet-local-port",
                                    std::to_string(kArtNetPort),
                                    "--artnet-node-port",
                                    std::to_string(kNodePort),
                                    "monitor",
                                    "--sacn-port",
                                    std::to_string(kSacnPort)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return cli::testing::RunCliProgram(all, [&](pid_t child) {
      // Waits for the program, not for a time; a program that ended early
      // (a refused argument) gets nothing.
      while ((sacn && !PortTaken(kSacnPort)) || (artNet && !PortTaken(kArtNetPort))) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child)
          return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      running_ = child;
      send();
    });
  }

  pid_t running_ = -1;  // the program `send` runs beside

  // Until this namespace has joined `group` (at most three seconds).
  static void WaitForGroup(std::uint32_t group) {
    const std::string text = IgmpGroupText(group);
    for (int i = 0; i < 600 && IgmpTable().find(text) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  static json Parse(const cli::testing::CliRun& run) {
    json parsed = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << run.out << run.err;
    return parsed;
  }

  static const json* Find(const json& all, const char* protocol, int universe) {
    for (const json& u : all["universes"]) {
      if (u["protocol"] == protocol && u["universe"] == universe) return &u;
    }
    ADD_FAILURE() << protocol << " " << universe << " not in " << all.dump();
    return nullptr;
  }
};

TEST_F(MonitorEndToEnd, ListsEverySourceWithItsStateAndCounts) {
  const Sender desk("127.0.0.2"), backup("127.0.0.3"), node("127.0.0.4"), rogue("127.0.0.5");
  const auto run = Monitor({"--seconds", "2", "--json"}, [&] {
    SacnSource main{.id = 1, .priority = 150};
    SacnSource spare{.id = 2, .priority = 100};
    // Universe 1: a main desk with a jump and one packet out of order, and a backup.
    for (const std::uint8_t sequence : {1, 2, 9, 5, 10}) {
      main.sequence = sequence;
      desk.SendSacn(main.Packet(1, {200, 100}));
    }
    backup.SendSacn(spare.Packet(1, {50, 50}));
    // Universe 2: a source that ends its stream; a previewing one.
    SacnSource ending{.id = 3};
    desk.SendSacn(ending.Packet(2, {7}));
    desk.SendSacn(ending.Packet(2, {7}, sacn::kOptionStreamTerminated));
    SacnSource preview{.id = 4};
    backup.SendSacn(preview.Packet(2, {9}, sacn::kOptionPreview));
    // Universe 3: two sources at one priority; a malformed DMP layer from one.
    SacnSource left{.id = 5}, right{.id = 6};
    desk.SendSacn(left.Packet(3, {1}));
    backup.SendSacn(right.Packet(3, {2}));
    Bytes broken = right.Packet(3, {99});
    broken[117] = 0x07;
    backup.SendSacn(broken);
    // Art-Net port-address 0:1:2 from two senders.
    node.Send(ArtDmx(0x12, {10, 20}, 1), kLoopback, kArtNetPort);
    rogue.Send(ArtDmx(0x12, {30}), kLoopback, kArtNetPort);
  });
  EXPECT_EQ(run.status, 3) << run.err;  // a conflict was seen
  const json all = Parse(run);
  ASSERT_EQ(all["universes"].size(), 4u) << all.dump();

  const json* one = Find(all, "sacn", 1);
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)["state"], "backed-up");
  ASSERT_EQ((*one)["sources"].size(), 2u);
  const json& main = (*one)["sources"][0];
  EXPECT_EQ(main["address"], "127.0.0.2");
  EXPECT_EQ(main["cid"], "01010101-0101-0101-0101-010101010101");
  EXPECT_EQ(main["name"], "Source 1");
  EXPECT_EQ(main["priority"], 150);
  EXPECT_EQ(main["packets"], 4);          // 5 came 9's 4 behind: discarded
  EXPECT_EQ(main["sequence_errors"], 2);  // the jump to 9, and 5
  EXPECT_EQ(main["malformed"], 0);
  EXPECT_EQ(main["state"], "live");
  EXPECT_EQ((*one)["sources"][1]["priority"], 100);

  const json* two = Find(all, "sacn", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ((*two)["sources"][0]["state"], "terminated");
  EXPECT_EQ((*two)["sources"][1]["state"], "live");
  EXPECT_EQ((*two)["state"], "ok");

  const json* three = Find(all, "sacn", 3);
  ASSERT_TRUE(three);
  EXPECT_EQ((*three)["state"], "conflict");
  EXPECT_EQ((*three)["sources"][1]["malformed"], 1);
  EXPECT_EQ((*three)["sources"][1]["packets"], 1);

  const json* art = Find(all, "artnet", 0x12);
  ASSERT_TRUE(art);
  EXPECT_EQ((*art)["state"], "conflict");
  EXPECT_EQ((*art)["sources"][0]["cid"], nullptr);
  EXPECT_EQ((*art)["sources"][0]["priority"], nullptr);
}

TEST_F(MonitorEndToEnd, NamesAnArtNetSourceByTheShortNameOfTheNodeAtItsAddress) {
  // One simulated Art-Net node at 127.0.0.2 whose replies claim 127.0.0.3:
  // its name labels what comes from 127.0.0.2 only.
  sim::SimulatorOptions options;
  options.nodeCount = 0;
  options.artNetNodeCount = 1;
  options.port = kNodePort;
  options.claimedAddresses[0] = *ParseIpv4("127.0.0.3");
  options.verbose = false;
  sim::Simulator simulator(options);
  std::string error;
  ASSERT_TRUE(simulator.Open(&error)) << error;
  simulator.Start();
  const std::string name = simulator.NodeSnapshot(0).artNet->shortName;
  ASSERT_FALSE(name.empty());

  const Sender node("127.0.0.2"), other("127.0.0.3");
  const auto sendAfterTheReply = [&] {
    // The program polls as it starts; the data follows the node's answer.
    ASSERT_TRUE(simulator.WaitUntilCounts(
        [](const sim::SimulatorCounts& counts) { return counts.sent >= 1; },
        std::chrono::seconds(10)));
    node.Send(ArtDmx(3, {10}), kLoopback, kArtNetPort);
    other.Send(ArtDmx(3, {20}), kLoopback, kArtNetPort);
  };
  const auto run = Monitor({"--seconds", "1", "--json"}, sendAfterTheReply);
  EXPECT_EQ(run.status, 3) << run.err;  // two senders on one port-address
  const json all = Parse(run);
  const json* universe = Find(all, "artnet", 3);
  ASSERT_TRUE(universe);
  ASSERT_EQ((*universe)["sources"].size(), 2u) << all.dump();
  EXPECT_EQ((*universe)["sources"][0]["address"], "127.0.0.2");
  EXPECT_EQ((*universe)["sources"][0]["name"], name);
  EXPECT_EQ((*universe)["sources"][1]["address"], "127.0.0.3");
  EXPECT_EQ((*universe)["sources"][1]["name"], nullptr);

  const int repliesBefore = simulator.Counts().sent;
  const auto table = Monitor({"--seconds", "1"}, [&] {
    ASSERT_TRUE(simulator.WaitUntilCounts(
        [&](const sim::SimulatorCounts& counts) { return counts.sent > repliesBefore; },
        std::chrono::seconds(10)));
    node.Send(ArtDmx(3, {10}), kLoopback, kArtNetPort);
  });
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("127.0.0.2  " + name), std::string::npos) << table.out;
  simulator.Stop();
}

TEST_F(MonitorEndToEnd, FollowPollsTheNodesAgainNowAndThen) {
  sim::SimulatorOptions options;
  options.nodeCount = 0;
  options.artNetNodeCount = 1;
  options.port = kNodePort;
  options.verbose = false;
  sim::Simulator simulator(options);
  std::string error;
  ASSERT_TRUE(simulator.Open(&error)) << error;
  simulator.Start();
  const Sender node("127.0.0.2");
  const auto run = Monitor({"--follow", "--json"}, [&] {
    node.Send(ArtDmx(3, {10}), kLoopback, kArtNetPort);
    // The poll at the start, then another while it follows.
    EXPECT_TRUE(simulator.WaitUntilCounts(
        [](const sim::SimulatorCounts& counts) { return counts.received >= 2; },
        std::chrono::seconds(10)));
    ::kill(running_, SIGINT);
  });
  EXPECT_EQ(run.status, 0) << run.err;
  const json all = Parse(run);
  const json* universe = Find(all, "artnet", 3);
  ASSERT_TRUE(universe);
  EXPECT_EQ((*universe)["sources"][0]["name"], simulator.NodeSnapshot(0).artNet->shortName);
  simulator.Stop();
}

TEST_F(MonitorEndToEnd, LevelsAreTheMergeWithTheWinnerOfEachChannel) {
  const Sender desk("127.0.0.2"), backup("127.0.0.3");
  const auto run = Monitor({"--seconds", "1", "--levels", "7", "--per-source", "--json"}, [&] {
    SacnSource a{.id = 1, .priority = 100};
    SacnSource b{.id = 2, .priority = 100};
    // a takes channel 1 at 150 and leaves channel 3 unsourced; b has 100 everywhere.
    desk.SendSacn(a.Packet(7, {150, 100, 0}, 0, sacn::kStartCodeAddressPriority));
    desk.SendSacn(a.Packet(7, {5, 60, 255}));
    backup.SendSacn(b.Packet(7, {90, 40, 30, 20}));
    // Not watched: never joins the list.
    backup.SendSacn(b.Packet(8, {1}));
  });
  EXPECT_EQ(run.status, 3) << run.err;  // channel 2 ties at 100
  const json levels = Parse(run);
  EXPECT_EQ(levels["protocol"], "sacn");
  EXPECT_EQ(levels["universe"], 7);
  ASSERT_EQ(levels["levels"].size(), 512u);
  ASSERT_EQ(levels["winner"].size(), 512u);
  EXPECT_EQ(levels["levels"][0], 5);  // a's priority 150 beats b's higher level
  EXPECT_EQ(levels["winner"][0], 0);
  EXPECT_EQ(levels["levels"][1], 60);  // equal priority: the higher level
  EXPECT_EQ(levels["winner"][1], 0);
  EXPECT_EQ(levels["levels"][2], 30);  // a does not source channel 3
  EXPECT_EQ(levels["winner"][2], 1);
  EXPECT_EQ(levels["levels"][3], 20);
  EXPECT_EQ(levels["winner"][4], -1);
  ASSERT_EQ(levels["sources"].size(), 2u);
  EXPECT_EQ(levels["sources"][0]["levels"][2], 255);
  EXPECT_EQ(levels["sources"][1]["levels"][0], 90);
}

TEST_F(MonitorEndToEnd, JoinsTheGroupsOfTheUniversesWatchedAndHearsThem) {
  const Sender desk("127.0.0.2");
  std::string groups;
  const auto run =
      Monitor({"--seconds", "1", "--universe", "1-3,600", "--protocol", "sacn", "--json"}, [&] {
        groups = IgmpTable();
        SacnSource source{.id = 1};
        desk.Send(source.Packet(600, {42}), sacn::MulticastGroup(600), kSacnPort);
        desk.Send(source.Packet(4, {42}), sacn::MulticastGroup(4), kSacnPort);
      });
  EXPECT_EQ(run.status, 0) << run.err;
  for (const int universe : {1, 2, 3, 600, int{sacn::kDiscoveryUniverse}})
    EXPECT_NE(
        groups.find(IgmpGroupText(sacn::MulticastGroup(static_cast<std::uint16_t>(universe)))),
        std::string::npos)
        << universe << "\n"
        << groups;
  EXPECT_EQ(groups.find(IgmpGroupText(sacn::MulticastGroup(4))), std::string::npos) << groups;
  const json all = Parse(run);
  ASSERT_EQ(all["universes"].size(), 1u) << all.dump();
  EXPECT_EQ(all["universes"][0]["universe"], 600);
}

TEST_F(MonitorEndToEnd, FollowsTheUniversesDiscoveryAnnounces) {
  const Sender desk("127.0.0.2");
  const auto run = Monitor({"--seconds", "4", "--protocol", "sacn", "--json"}, [&] {
    // The port is bound before the discovery group is joined: a discovery
    // packet sent in between would be lost.
    WaitForGroup(sacn::MulticastGroup(sacn::kDiscoveryUniverse));
    sacn::SacnDiscovery discovery{.cid = testing::CidOf(1),
                                  .sourceName = "Desk",
                                  .page = 0,
                                  .lastPage = 0,
                                  .universes = {77}};
    desk.Send(sacn::BuildSacnDiscovery(discovery), sacn::MulticastGroup(sacn::kDiscoveryUniverse),
              kSacnPort);
    // The program joins 77 at its next second; the test waits for the join.
    WaitForGroup(sacn::MulticastGroup(77));
    SacnSource source{.id = 1};
    desk.Send(source.Packet(77, {1}), sacn::MulticastGroup(77), kSacnPort);
  });
  EXPECT_EQ(run.status, 0) << run.err;
  const json all = Parse(run);
  ASSERT_EQ(all["universes"].size(), 1u) << all.dump();
  EXPECT_EQ(all["universes"][0]["universe"], 77);
}

// More universes than the system lets one socket join (20 by default): every
// one that discovery announces is joined, and heard on its group.
TEST_F(MonitorEndToEnd, HearsEveryOneOfFortyUniversesDiscoveryAnnounces) {
  constexpr std::uint16_t kUniverses = 40;
  const Sender desk("127.0.0.2");
  const auto run = Monitor({"--seconds", "5", "--protocol", "sacn", "--json"}, [&] {
    WaitForGroup(sacn::MulticastGroup(sacn::kDiscoveryUniverse));
    sacn::SacnDiscovery discovery{
        .cid = testing::CidOf(1), .sourceName = "Desk", .page = 0, .lastPage = 0, .universes = {}};
    for (std::uint16_t universe = 1; universe <= kUniverses; ++universe)
      discovery.universes.push_back(universe);
    desk.Send(sacn::BuildSacnDiscovery(discovery), sacn::MulticastGroup(sacn::kDiscoveryUniverse),
              kSacnPort);
    WaitForGroup(sacn::MulticastGroup(kUniverses));
    SacnSource source{.id = 1};
    for (std::uint16_t universe = 1; universe <= kUniverses; ++universe)
      desk.Send(source.Packet(universe, {1}), sacn::MulticastGroup(universe), kSacnPort);
  });
  EXPECT_EQ(run.status, 0) << run.err;
  const json all = Parse(run);
  EXPECT_EQ(all["universes"].size(), kUniverses) << run.err;
}

// The socket hears every group joined on this PC; another program's groups
// are not the monitor's to show. Unicast to the port is heard as ever.
TEST_F(MonitorEndToEnd, IgnoresTheGroupsAnotherProgramJoined) {
  const Sender desk("127.0.0.2");
  const int otherProgram = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(JoinMulticastGroup(otherProgram, sacn::MulticastGroup(9), kLoopback), 0);
  const auto run = Monitor({"--seconds", "1", "--protocol", "sacn", "--json"}, [&] {
    SacnSource source{.id = 1};
    desk.Send(source.Packet(9, {1}), sacn::MulticastGroup(9), kSacnPort);
    desk.SendSacn(source.Packet(10, {1}));
  });
  ::close(otherProgram);
  EXPECT_EQ(run.status, 0) << run.err;
  const json all = Parse(run);
  ASSERT_EQ(all["universes"].size(), 1u) << all.dump();
  EXPECT_EQ(all["universes"][0]["universe"], 10);
}

TEST_F(MonitorEndToEnd, HearsFiveHundredAndTwelveUniversesOfEachProtocol) {
  const Sender desk("127.0.0.2");
  const auto run = Monitor({"--seconds", "2", "--json"}, [&] {
    SacnSource source{.id = 1};
    for (std::uint16_t universe = 1; universe <= 512; ++universe) {
      desk.SendSacn(source.Packet(universe, {static_cast<std::uint8_t>(universe)}));
      desk.Send(ArtDmx(universe - 1, {1}), kLoopback, kArtNetPort);
    }
  });
  EXPECT_EQ(run.status, 0) << run.err;
  const json all = Parse(run);
  ASSERT_EQ(all["universes"].size(), 1024u);
  for (const json& universe : all["universes"]) {
    EXPECT_EQ(universe["state"], "ok");
    EXPECT_EQ(universe["sources"][0]["packets"], 1);
  }
}

// All 512 slots (tshark calls a shorter sACN universe malformed), each
// sender's levels its own.
std::vector<std::uint8_t> LevelsOfSender(int sender) {
  std::vector<std::uint8_t> levels(512);
  for (std::size_t slot = 0; slot < levels.size(); ++slot)
    levels[slot] = static_cast<std::uint8_t>(slot * (2 * sender + 1) + 40 * sender);
  return levels;
}

// Each sender's packet as tshark decodes it, and as the monitor shows it
// among the universe's sources; where it is the only source, the merge is
// its levels.
TEST_F(MonitorEndToEnd, LevelsShownAreTheLevelsTsharkDecodes) {
  if (::access(testing::kTsharkPath, X_OK) != 0)
    GTEST_SKIP() << "tshark is not installed (apt-get install tshark)";
  struct Case {
    const char* protocol;
    std::uint16_t universe;
    int senders;
    int exitStatus;  // two Art-Net senders on one universe are a conflict
  };
  const Case cases[] = {
      {"sacn", 9, 1, 0},
      {"sacn", 10, 2, 0},
      {"artnet", 9, 1, 0},
      {"artnet", 10, 2, 3},
  };
  const char* const addresses[] = {"127.0.0.2", "127.0.0.3"};
  TsharkDmxCapture capture(kSacnPort, kArtNetPort);
  ASSERT_TRUE(capture.capturing()) << "tshark did not start capturing on the loopback";

  std::vector<json> shown;
  int sent = 0;
  for (const Case& c : cases) {
    const bool sacn = std::string(c.protocol) == "sacn";
    const auto run = Monitor(
        {"--seconds", "1", "--levels", std::to_string(c.universe), "--protocol", c.protocol,
         "--per-source", "--json"},
        [&] {
          for (int sender = 0; sender < c.senders; ++sender) {
            const Sender from(addresses[sender]);
            // Distinct priorities: the sACN universe is backed up, not in conflict.
            SacnSource source{.id = static_cast<std::uint8_t>(sender + 1),
                              .priority = static_cast<std::uint8_t>(sender == 0 ? 150 : 100)};
            if (sacn) {
              from.SendSacn(source.Packet(c.universe, LevelsOfSender(sender)));
            } else {
              from.Send(ArtDmx(c.universe, LevelsOfSender(sender)), kLoopback, kArtNetPort);
            }
            ++sent;
          }
        });
    EXPECT_EQ(run.status, c.exitStatus) << c.protocol << " " << c.universe << "\n" << run.err;
    shown.push_back(Parse(run));
  }
  const std::vector<DecodedDmx> decoded = capture.Next(static_cast<std::size_t>(sent));
  ASSERT_EQ(decoded.size(), static_cast<std::size_t>(sent)) << "tshark did not decode every packet";

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.protocol) + " universe " + std::to_string(c.universe));
    const json& levels = shown[i];
    ASSERT_EQ(levels["sources"].size(), static_cast<std::size_t>(c.senders)) << levels.dump();
    for (const json& source : levels["sources"]) {
      const auto packet = std::find_if(decoded.begin(), decoded.end(), [&](const DecodedDmx& d) {
        return d.protocol == c.protocol && d.universe == c.universe &&
               d.source == source["address"];
      });
      ASSERT_NE(packet, decoded.end()) << "tshark saw nothing from " << source["address"];
      ASSERT_EQ(packet->levels.size(), 512u);
      EXPECT_EQ(source["levels"], json(packet->levels)) << source["address"];
      if (c.senders == 1) {
        EXPECT_EQ(levels["levels"], json(packet->levels));
      }
    }
  }
}

TEST_F(MonitorEndToEnd, NothingHeardExitsOne) {
  const auto run = Monitor({"--seconds", "0"}, [] {});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "no DMX heard\n");
}

}  // namespace
}  // namespace varnok::monitor
