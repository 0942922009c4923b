// varnok-cli artnet against a real peer: olad, OLA's daemon, as a standard
// Art-Net node in a child namespace behind a veth link (olad_peer.sh). olad
// answers ArtPoll, ArtTodRequest and ArtRdm; it ignores ArtAddress, so
// names, universes, merge modes and the indicator are tested against the
// simulator only (tests/cli/artnet_e2e_test.cpp). OLA's own clients, run
// beside olad, read back what the tool set and send DMX to a simulated node
// on this side of the link.
#include "olad/olad_peer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string>

#include "cli/cli_process.h"
#include "peer/peer_suite.h"
#include "sim/simulator.h"

namespace varnok {
namespace {

using cli::testing::CliRun;
using nlohmann::json;
using olad_testing::OladPeer;

constexpr const char* kOlad = "10.77.0.2";
constexpr std::uint32_t kThisSideOfTheLink = 0x0A4D0001u;  // 10.77.0.1

constexpr char kOladPeerTestName[] = "olad";
constexpr char kOladPeerTestLog[] = "olad.log";

class OladPeerTest : public peer_testing::PeerSuite<OladPeer, olad_testing::WhyOladPeerCannotRun,
                                                    kOladPeerTestName, kOladPeerTestLog> {
 protected:
  // The UID of the dummy plugin's responder that has a DMX start address.
  std::string DummyResponderUid() {
    const CliRun list = Run({"rdm", kOlad, "--port", "1", "--json"});
    EXPECT_EQ(list.status, 0) << list.err;
    if (list.status != 0) return {};
    for (const json& d : json::parse(list.out)) {
      if (d["label"] == "Dummy RDM Device") return d["uid"];
    }
    ADD_FAILURE() << "no Dummy RDM Device in " << list.out;
    return {};
  }
};

// olad does not answer ArtAddress: a change it was not seen to take is not
// confirmed, and no difference is claimed either.
TEST_F(OladPeerTest, AChangeOladDoesNotAnswerIsNotConfirmed) {
  const CliRun run = Run({"locate", kOlad, "--off"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("not confirmed (the node did not answer the change)"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("DIFFERS"), std::string::npos) << run.out;
}

TEST_F(OladPeerTest, ListShowsOladWithItsPatchedPort) {
  const CliRun run = Run({"list", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json nodes = json::parse(run.out);
  ASSERT_EQ(nodes.size(), 1u) << run.out;
  const json& olad = nodes[0];
  EXPECT_EQ(olad["ip"], kOlad);
  EXPECT_EQ(olad["short_name"], "olad");
  EXPECT_EQ(olad["long_name"], "OLA in a test");
  EXPECT_EQ(olad["rdm"], true);
  EXPECT_EQ(olad["esta"], 0x7A70);  // OLA's manufacturer ID
  ASSERT_GE(olad["ports"].size(), 1u);
  EXPECT_EQ(olad["ports"][0]["universe"], 1);
  EXPECT_EQ(olad["ports"][0]["direction"], "out");
  // olad's ports both send and receive: each is listed with both sides.
  ASSERT_EQ(olad["ports"].size(), 8u) << run.out;
  for (std::size_t i = 0; i < 8; i += 2) {
    EXPECT_EQ(olad["ports"][i]["port"], olad["ports"][i + 1]["port"]) << run.out;
    EXPECT_EQ(olad["ports"][i + 1]["direction"], "in") << run.out;
  }
}

TEST_F(OladPeerTest, RdmListsTheDummyRespondersAndNamesTheirRefusals) {
  const CliRun run = Run({"rdm", kOlad, "--port", "1", "--json"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const json devices = json::parse(run.out);
  ASSERT_EQ(devices.size(), 7u) << run.out;
  bool dummy = false, dimmerRefused = false;
  std::multiset<std::string> models;
  for (const json& d : devices) {
    EXPECT_EQ(d["manufacturer"], 0x7A70);
    models.insert(d.value("model_description", ""));
    // The dimmers carry sub-devices; the root device is what is read.
    if (d["model_description"] == "OLA Dimmer") {
      EXPECT_EQ(d["sub_devices"], 2) << d.dump();
    }
    if (d["label"] == "Dummy RDM Device") {
      dummy = true;
      EXPECT_EQ(d["footprint"], 5);
      EXPECT_EQ(d["software_version"], "Dummy Software Version");
    }
    // The dummy dimmers have no footprint and do not know DMX_START_ADDRESS.
    if (d.contains("errors") && d["errors"].value("dmx_address", "") == "NACK: unknown PID") {
      dimmerRefused = true;
    }
  }
  EXPECT_TRUE(dummy) << run.out;
  EXPECT_TRUE(dimmerRefused) << run.out;
  EXPECT_EQ(models, (std::multiset<std::string>{"Dummy Model", "OLA Dimmer", "OLA Dimmer",
                                                "OLA Moving Light", "OLA Moving Light",
                                                "OLA Sensor Device", "OLA Network Device"}))
      << run.out;
}

// olad's unpatched ports output no data and send no table: every device is
// still read, and the run succeeds.
TEST_F(OladPeerTest, RdmOfEveryPortSucceedsThoughUnpatchedPortsSendNoTable) {
  const CliRun run = Run({"rdm", kOlad, "--json"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(json::parse(run.out).size(), 7u) << run.out;
  EXPECT_NE(run.err.find("the port outputs no data"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("no complete table"), std::string::npos) << run.err;
}

TEST_F(OladPeerTest, RdmSetsReadBackFromOladsResponder) {
  const CliRun list = Run({"rdm", kOlad, "--port", "1", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  std::string uid;
  for (const json& d : json::parse(list.out)) {
    if (d["label"] == "Dummy RDM Device") uid = d["uid"];
  }
  ASSERT_FALSE(uid.empty()) << list.out;
  const CliRun set =
      Run({"rdm", kOlad, "--port", "1", "--uid", uid, "--dmx-address", "42", "--identify", "on"});
  ASSERT_EQ(set.status, 0) << set.out << set.err;
  EXPECT_NE(set.out.find("dmx address  1                    42                   ok"),
            std::string::npos)
      << set.out;
  EXPECT_NE(set.out.find("identify     off                  on                   ok"),
            std::string::npos)
      << set.out;
  // OLA's dummy responder lets its label be read, not set: the refusal is shown in words.
  const CliRun label = Run({"rdm", kOlad, "--port", "1", "--uid", uid, "--label", "Varnok"});
  EXPECT_EQ(label.status, 1) << label.out << label.err;
  EXPECT_NE(label.out.find("SET refused: NACK: unsupported command class"), std::string::npos)
      << label.out;
}

// What the tool sets, OLA's own ola_rdm_get reads back from the responder
// (on olad's universe 1); a start address that would put the dummy
// responder's five slots past 512 is refused and leaves the last one there.
TEST_F(OladPeerTest, RdmAddressSetByTheToolIsWhatOlaReadsBack) {
  const std::string uid = DummyResponderUid();
  ASSERT_FALSE(uid.empty());
  struct Case {
    const char* address;
    int status;
    const char* outcome;  // in the tool's line for the address
    const char* olaReads;
  };
  const Case cases[] = {
      {"117", 0, "117                  ok", "DMX Address: 117\n"},
      {"510", 1, "SET refused: NACK: data out of range", "DMX Address: 117\n"},
      {"508", 0, "508                  ok", "DMX Address: 508\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const CliRun set = Run({"rdm", kOlad, "--port", "1", "--uid", uid, "--dmx-address", c.address});
    EXPECT_EQ(set.status, c.status) << set.out << set.err;
    EXPECT_NE(set.out.find(c.outcome), std::string::npos) << set.out;
    const olad_testing::OlaClientRun get =
        peer_->RunClient("ola_rdm_get --universe 1 --uid " + uid + " dmx_start_address");
    EXPECT_EQ(get.status, 0) << get.output;
    EXPECT_NE(get.output.find(c.olaReads), std::string::npos) << get.output;
  }
}

// The dummy plugin's responders with a footprint, addressed one after the
// other by the tool: OLA's own ola_rdm_get reads each planned address back.
// Its dimmers have no footprint and are left as they are.
TEST_F(OladPeerTest, AddressInSequenceIsWhatOlaReadsBack) {
  const CliRun run =
      Run({"rdm-address", kOlad, "--port", "1", "--start", "100", "--gap", "2", "--json"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const json plan = json::parse(run.out);
  ASSERT_GE(plan["steps"].size(), 3u) << run.out;         // the dummy device and two moving lights
  EXPECT_GE(plan["no_footprint"].size(), 2u) << run.out;  // the dimmers
  int next = 100;
  for (const json& step : plan["steps"]) {
    SCOPED_TRACE(step.dump());
    EXPECT_EQ(step["planned"], next);
    EXPECT_EQ(step["after"], next);
    EXPECT_EQ(step["result"], "ok");
    const olad_testing::OlaClientRun get = peer_->RunClient(
        "ola_rdm_get --universe 1 --uid " + step["uid"].get<std::string>() + " dmx_start_address");
    EXPECT_EQ(get.status, 0) << get.output;
    EXPECT_NE(get.output.find("DMX Address: " + std::to_string(next) + "\n"), std::string::npos)
        << get.output;
    next += step["footprint"].get<int>() + 2;
  }
}

// A moving light's personality set by the tool, read back by OLA, and its new
// footprint read by the tool.
TEST_F(OladPeerTest, APersonalitySetByTheToolIsWhatOlaReadsBack) {
  const CliRun list = Run({"rdm", kOlad, "--port", "1", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  json light;
  for (const json& d : json::parse(list.out)) {
    if (d["personalities"].size() > 1) light = d;
  }
  ASSERT_TRUE(light.is_object()) << "no device with two personalities in " << list.out;
  const int wanted = light["personality"] == 1 ? 2 : 1;
  const std::string uid = light["uid"];
  const CliRun set =
      Run({"rdm", kOlad, "--port", "1", "--uid", uid, "--personality", std::to_string(wanted)});
  EXPECT_EQ(set.status, 0) << set.out << set.err;
  const int footprint = light["personalities"][wanted - 1]["footprint"];
  EXPECT_NE(set.out.find("footprint    " + std::to_string(footprint) + "\n"), std::string::npos)
      << set.out;
  const olad_testing::OlaClientRun get =
      peer_->RunClient("ola_rdm_get --universe 1 --uid " + uid + " dmx_personality");
  EXPECT_EQ(get.status, 0) << get.output;
  EXPECT_NE(get.output.find("Current Personality: " + std::to_string(wanted) + "\n"),
            std::string::npos)
      << get.output;
}

// olad broadcasts the ArtDmx of its Art-Net outputs (olad_peer.sh): our
// simulated node on this side of the link takes the levels ola_set_dmx gave.
// (Unicast would need the node's ArtPollReply to list an output port, which
// our node's does not.) OLA's universe 16 is Art-Net's 0:0:0, the node's.
TEST_F(OladPeerTest, DmxFromOlaReachesASimulatedNode) {
  sim::SimulatorOptions options;
  options.nodeCount = 1;
  options.baseAddress = kThisSideOfTheLink;
  sim::Simulator simulator(options);
  std::string error;
  ASSERT_TRUE(simulator.Open(&error)) << error;
  simulator.Start();
  // Levels OLA sends before the port is up go nowhere, so they are set again
  // until the node has them.
  ASSERT_TRUE(peer_->PatchArtNetOutput(16));
  std::array<std::uint8_t, 512> expected{};
  expected[0] = 10, expected[1] = 20, expected[2] = 30;
  const auto arrived = [&](std::span<const sim::SimNode> nodes) {
    return nodes[0].dmxLevels == expected;
  };
  bool received = false;
  for (int attempt = 0; attempt < 10 && !received; ++attempt) {
    const olad_testing::OlaClientRun set =
        peer_->RunClient("ola_set_dmx --universe 16 --dmx 10,20,30");
    ASSERT_EQ(set.status, 0) << set.output;
    received = simulator.WaitUntil(arrived, std::chrono::seconds(1));
  }
  const sim::SimNode node = simulator.NodeSnapshot(0);
  simulator.Stop();
  EXPECT_TRUE(received) << "the node has " << int{node.dmxLevels[0]} << ","
                        << int{node.dmxLevels[1]} << "," << int{node.dmxLevels[2]} << ","
                        << int{node.dmxLevels[3]};
}

}  // namespace
}  // namespace varnok
