// varnok-cli monitor hears a real peer: olad sends two sACN universes at
// priorities 100 and 150 through its E1.31 plugin and one Art-Net universe
// through its Art-Net plugin, from the far side of the veth link; the
// levels the tool shows are those ola_set_dmx gave.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/cli_process.h"
#include "olad/olad_peer.h"
#include "peer/peer_suite.h"
#include "support/port_taken.h"

namespace varnok {
namespace {

using cli::testing::CliRun;
using nlohmann::json;
using olad_testing::OladPeer;

constexpr char kOladMonitorTestName[] = "olad-monitor";
constexpr char kOladMonitorTestLog[] = "olad.log";

using varnok::testing::PortTaken;

class OladMonitorTest : public peer_testing::PeerSuite<OladPeer, olad_testing::WhyOladPeerCannotRun,
                                                       kOladMonitorTestName, kOladMonitorTestLog> {
 protected:
  // varnok-cli monitor ARGS on the real ports; once both are bound, OLA's
  // clients set the levels of OLA's universes 11 and 12 (sACN) and 16
  // (Art-Net 0:0:0).
  CliRun MonitorWhileOlaSends(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "monitor");
    return cli::testing::RunCliProgram(arguments, [&](pid_t child) {
      const auto ended = [child] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == child;
      };
      while (!PortTaken(5568) || !PortTaken(6454)) {
        if (ended()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // olad sends a universe when it is set, not again by itself: the
      // clients set it over and over, so its sources stay live to the end.
      while (!ended()) {
        for (const char* set :
             {"ola_set_dmx --universe 11 --dmx 10,20,30", "ola_set_dmx --universe 12 --dmx 40,50",
              "ola_set_dmx --universe 16 --dmx 60,70"}) {
          const auto run = peer_->RunClient(set);
          EXPECT_EQ(run.status, 0) << run.output;
        }
      }
    });
  }

  static void SetUpTestSuite() {
    PeerSuite::SetUpTestSuite();
    if (!peer_ || !started_) return;
    patched_ = peer_->PatchSacnOutput(0, 11, 100) && peer_->PatchSacnOutput(1, 12, 150) &&
               peer_->PatchArtNetOutput(16);
  }
  void SetUp() override {
    PeerSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(patched_) << "olad's outputs could not be patched";
  }
  static inline bool patched_ = false;
};

const json* Find(const json& all, const char* protocol, int universe) {
  for (const json& u : all["universes"]) {
    if (u["protocol"] == protocol && u["universe"] == universe) return &u;
  }
  ADD_FAILURE() << protocol << " " << universe << " not in " << all.dump();
  return nullptr;
}

TEST_F(OladMonitorTest, ListsOladsUniversesWithTheirPriorities) {
  const CliRun run = MonitorWhileOlaSends({"--seconds", "3", "--universe", "0,11,12", "--json"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const json all = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(all.is_discarded()) << run.out << run.err;
  const json* eleven = Find(all, "sacn", 11);
  const json* twelve = Find(all, "sacn", 12);
  const json* art = Find(all, "artnet", 0);
  ASSERT_TRUE(eleven && twelve && art);
  for (const json* universe : {eleven, twelve, art}) {
    EXPECT_EQ((*universe)["state"], "ok");
    ASSERT_EQ((*universe)["sources"].size(), 1u) << universe->dump();
    const json& source = (*universe)["sources"][0];
    EXPECT_EQ(source["address"], "10.77.0.2");
    EXPECT_EQ(source["malformed"], 0);
    EXPECT_EQ(source["state"], "live");
  }
  EXPECT_EQ((*eleven)["sources"][0]["priority"], 100);
  EXPECT_EQ((*twelve)["sources"][0]["priority"], 150);
  EXPECT_EQ((*eleven)["sources"][0]["cid"], (*twelve)["sources"][0]["cid"]);
  EXPECT_EQ((*art)["sources"][0]["priority"], nullptr);
}

TEST_F(OladMonitorTest, ShowsTheLevelsOlaSent) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<int> levels;  // as many as olad sends: the channels set
  };
  const std::vector<Case> cases = {
      {{"--levels", "11"}, {10, 20, 30}},
      {{"--levels", "12"}, {40, 50}},
      {{"--levels", "0"}, {60, 70}},  // sACN has no universe 0: Art-Net's
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--seconds", "2", "--json"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(c.arguments[1]);
    const CliRun run = MonitorWhileOlaSends(arguments);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const json levels = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(levels.is_discarded()) << run.out << run.err;
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
      EXPECT_EQ(levels["levels"][i], c.levels[i]) << i;
      EXPECT_EQ(levels["winner"][i], 0) << i;
    }
    // Past them, nobody sends: no level, no winner.
    EXPECT_EQ(levels["levels"][c.levels.size()], 0);
    EXPECT_EQ(levels["winner"][c.levels.size()], -1);
  }
}

}  // namespace
}  // namespace varnok
