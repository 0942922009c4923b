// varnok-cli's RDM patch run as a real program against simulated Art-Net
// nodes and their devices, inside a private network namespace: overlaps,
// addressing in sequence, a personality change, backup and restore.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/rig_fixture.h"

namespace varnok::cli {
namespace {

using nlohmann::json;
using testing::CliRun;

// Each test starts one simulated Art-Net node with StartRig, runs the real program through
// RunArtNet, and checks the exit status and the printed text or JSON. What the program reports is
// then held against the devices themselves, which FirstPort reads from the simulator. StartRig has
// to come first, since both the program and FirstPort need a running node. The rigs and their slot
// numbers are chosen so that each expected overlap, address or refusal can be worked out by hand.
constexpr std::uint16_t kToolPort = 39993;
constexpr std::uint16_t kNodePort = 36470;
// Passed to RigTest explicitly, so its default of the tool port minus 1000, here 38993, is not
// used.
constexpr std::uint16_t kArtNetPort = 36471;
constexpr const char* kNode = "127.0.0.2";

// The id is the last UID byte, so Device(2, ...) appears in the output as 7FF0:00000002. Fields
// not set here keep the simulator's defaults, and a test changes them on the returned copy.
sim::SimRdmDevice Device(std::uint8_t id, std::uint16_t start, std::uint16_t footprint) {
  sim::SimRdmDevice d;
  d.uid = {0x7F, 0xF0, 0x00, 0x00, 0x00, id};
  d.label = "Device " + std::to_string(id);
  d.startAddress = start;
  d.footprint = footprint;
  return d;
}

class RdmPatch : public testing::RigTest {
 protected:
  RdmPatch() : RigTest(kToolPort, kNodePort, "varnok-rdm-patch-", kArtNetPort) {}

  // One Art-Net node; port 1 holds `devices` when given, else three dimmers
  // with three personalities (4, 8 and 1 channels) end to end from 1.
  void StartRig(std::optional<std::vector<sim::SimRdmDevice>> devices = std::nullopt) {
    // With no nodes of the other kind, the Art-Net node is index 0, as FirstPort expects. Two
    // ports of three devices make the six that the backup test counts.
    sim::SimulatorOptions options;
    options.nodeCount = 0;
    options.artNetNodeCount = 1;
    options.portsPerNode = 2;
    options.rdmDevices = 3;
    options.verbose = false;
    // Replaces the devices of port 1 only, which is why the tests that bring their own devices
    // pass --port 1.
    if (devices) options.artNetQuirks[0].firstPortDevices = std::move(devices);
    StartSimulator(options);
  }
  // Returns a copy taken at the time of the call, in the rig's order. Call it again after each
  // run: an earlier result doesn't show later changes.
  std::vector<sim::SimRdmDevice> FirstPort() { return Node(0).artNet->binds[0].ports[0].devices; }
  std::string File(const std::string& name) { return (folder_ / name).string(); }
};

// Lets a test look devices up without relying on the order of the list. A UID listed twice counts
// once and keeps the later entry, so the size is the number of distinct UIDs.
json ByUid(const json& devices) {
  json out = json::object();
  for (const json& d : devices) out[d["uid"].get<std::string>()] = d;
  return out;
}

TEST_F(RdmPatch, EveryDeviceWithItsModelPersonalitiesSensorsAndItsPlaceInThePatch) {
  // A device takes the slots from its start to start + footprint - 1. This one has 10-11 and
  // shares slot 10 with the lamp's 1-10; the next has 510-513, one slot past the end of the
  // universe.
  sim::SimRdmDevice overlapped = Device(2, 10, 2);
  sim::SimRdmDevice pastEnd = Device(3, 510, 4);
  // Starts at 1, inside the lamp's range, but takes no slots, so it must not count as an overlap
  // on either side.
  sim::SimRdmDevice noFootprint = Device(4, 1, 0);
  sim::SimRdmDevice plain = Device(5, 100, 3);  // lists no optional parameter
  plain.optionalParameters = false;
  sim::SimRdmDevice lamp = Device(1, 1, 10);
  lamp.personalities = {{10, "Standard"}, {14, "Extended"}};
  // After the type and unit come the value, the lowest and the highest: the second sensor reads
  // 229 with both limits at 0, as the JSON below expects.
  lamp.sensors = {{0x00, 0x01, 55, 20, 71, "Lamp"}, {0x01, 0x04, 229, 0, 0, "Mains"}};
  lamp.lampHours = 321;
  lamp.modelDescription = "Spot 700";
  lamp.productCategory = 0x0102;  // moving yoke
  lamp.subDevices = 2;
  StartRig({{lamp, overlapped, pastEnd, noFootprint, plain}});

  CliRun run = RunArtNet({"rdm", kNode, "--port", "1", "--json"});
  // Stops here on failure, because json::parse throws on output that isn't JSON.
  ASSERT_EQ(run.status, 0) << run.err;
  const json devices = ByUid(json::parse(run.out));
  ASSERT_EQ(devices.size(), 5u) << run.out;
  const json& l = devices["7FF0:00000001"];
  // Today's keys are all still there.
  for (const char* key : {"uid", "port", "universe", "label", "manufacturer", "model",
                          "software_version", "dmx_address", "footprint"}) {
    EXPECT_TRUE(l.contains(key)) << key;
  }
  EXPECT_EQ(l["manufacturer_label"], "Varnok Simulations");
  EXPECT_EQ(l["model_description"], "Spot 700");
  EXPECT_EQ(l["category"], "moving yoke");
  EXPECT_EQ(l["personality"], 1);
  EXPECT_EQ(l["personalities"],
            json::parse(R"([{"number": 1, "description": "Standard", "footprint": 10},
                            {"number": 2, "description": "Extended", "footprint": 14}])"));
  EXPECT_EQ(l["sub_devices"], 2);
  ASSERT_EQ(l["sensors"].size(), 2u);
  // Sensors are numbered from 0, so index 1 is number 1, while personalities are numbered from 1.
  EXPECT_EQ(l["sensors"][1], json::parse(R"({"number": 1, "type": "voltage", "unit": "V AC",
      "prefix": 0, "description": "Mains", "value": 229, "lowest": 0, "highest": 0})"));
  // The rig sets lamp hours only. A null keeps a counter that wasn't read apart from one that
  // stands at 0.
  EXPECT_TRUE(l["device_hours"].is_null());
  EXPECT_EQ(l["lamp_hours"], 321);
  EXPECT_EQ(l["overlaps"], json::array({"7FF0:00000002"}));
  EXPECT_EQ(l["past_end"], false);
  EXPECT_FALSE(l.contains("errors")) << l.dump();

  EXPECT_EQ(devices["7FF0:00000002"]["overlaps"], json::array({"7FF0:00000001"}));
  EXPECT_EQ(devices["7FF0:00000003"]["past_end"], true);
  EXPECT_EQ(devices["7FF0:00000003"]["overlaps"], json::array());
  EXPECT_EQ(devices["7FF0:00000004"]["footprint"], 0);
  EXPECT_EQ(devices["7FF0:00000004"]["overlaps"], json::array());
  // A device that lists nothing optional is asked nothing optional: no refusals to report.
  const json& p = devices["7FF0:00000005"];
  EXPECT_TRUE(p["manufacturer_label"].is_null());
  EXPECT_EQ(p["personalities"], json::array());
  EXPECT_EQ(p["sensors"], json::array());
  EXPECT_FALSE(p.contains("errors")) << p.dump();

  run = RunArtNet({"rdm", kNode, "--port", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The same five places in the patch, now as the table shows them. The space after 100-102 makes
  // the range end there.
  const struct {
    const char* uid;
    const char* patch;
  } rows[] = {{"7FF0:00000001", "1-10 OVERLAP"},
              {"7FF0:00000002", "10-11 OVERLAP"},
              {"7FF0:00000003", "510-513 PAST 512"},
              {"7FF0:00000004", "none"},
              {"7FF0:00000005", "100-102 "}};
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    for (const auto& row : rows) {
      if (line.find(row.uid) != std::string::npos) {
        EXPECT_NE(line.find(row.patch), std::string::npos) << line;
      }
    }
  }
}

TEST_F(RdmPatch, AddressInSequenceGoesOnPastADeviceThatRefuses) {
  sim::SimRdmDevice locked = Device(2, 5, 4);
  locked.writeProtected = true;
  StartRig({{Device(1, 1, 4), locked, Device(3, 3, 2)}});

  // 1-4, then 5-6, then 7-10 from --start 508: past 512, so nothing is sent.
  CliRun run = RunArtNet({"rdm-address", kNode, "--port", "1", "--start", "508"});
  // The footprints add up to 4 + 2 + 4 = 10, so the last slot is 508 + 9 = 517. A plan that
  // doesn't fit gives status 2, apart from the 1 of a device that refuses.
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("the plan needs slots 508 to 517, past 512; nothing was sent"),
            std::string::npos)
      << run.err;

  // With a gap of one free slot the plan is 101-104, 106-107 and 109-112.
  run = RunArtNet(
      {"rdm-address", kNode, "--port", "1", "--start", "101", "--gap", "1", "--dry-run", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const json plan = json::parse(run.out);
  EXPECT_EQ(plan["fits"], true);
  // A list of pairs rather than a map, because the order of the steps is checked too.
  std::vector<std::pair<std::string, int>> planned;
  for (const json& s : plan["steps"]) planned.emplace_back(s["uid"], s["planned"]);
  // Today's order: 1 (at 1), 3 (at 3), 2 (at 5).
  EXPECT_EQ(planned, (std::vector<std::pair<std::string, int>>{
                         {"7FF0:00000001", 101}, {"7FF0:00000003", 106}, {"7FF0:00000002", 109}}));
  // The rig's own addresses are 1, 5 and 3, so anything from 100 up could only come from the plan.
  for (const sim::SimRdmDevice& d : FirstPort()) {
    EXPECT_LT(d.startAddress, 100) << "the dry run changed " << d.label;
  }

  run = RunArtNet({"rdm-address", kNode, "--port", "1", "--start", "101", "--gap", "1"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // The row gives the footprint 4, the old address 5, the planned 109, and 5 again because the
  // device kept it.
  EXPECT_NE(run.out.find("7FF0:00000002  4          5       109      5      SET refused: NACK: "
                         "write protect"),
            std::string::npos)
      << run.out;
  // In the rig's order, not the plan's: index 1 is the write-protected device 2.
  const std::vector<sim::SimRdmDevice> after = FirstPort();
  EXPECT_EQ(after[0].startAddress, 101);
  EXPECT_EQ(after[1].startAddress, 5);    // refused
  EXPECT_EQ(after[2].startAddress, 106);  // the one after it went on
}

// The default dimmers sit at 1-4, 5-8 and 9-12. Personality 2 widens the first to 1-8, which runs
// into the second but not the third.
TEST_F(RdmPatch, APersonalityChangeReadsTheNewFootprintAndItsOverlaps) {
  StartRig();
  CliRun run = RunArtNet({"rdm", kNode, "--uid", "7FF0:00010000", "--personality", "2"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("personality  1                    2                    ok"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("footprint    8\nslots        1-8\noverlaps     7FF0:00010001\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(FirstPort()[0].personality, 2);
  EXPECT_EQ(FirstPort()[0].footprint, 8);

  // The dimmers have three personalities, so the device itself refuses number 4 and must stay on
  // 2.
  run = RunArtNet({"rdm", kNode, "--uid", "7FF0:00010000", "--personality", "4"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("SET refused: NACK: data out of range"), std::string::npos) << run.out;
  EXPECT_EQ(FirstPort()[0].personality, 2);
}

TEST_F(RdmPatch, BackupChangeAndRestoreByUid) {
  StartRig();
  const std::string backup = File("patch.json");
  // No --port is given, so the backup takes in the devices of both ports.
  CliRun run = RunArtNet({"rdm-backup", kNode, "-o", backup});
  ASSERT_EQ(run.status, 0) << run.err;
  json document;
  std::ifstream(backup) >> document;
  EXPECT_EQ(document["format"], "varnok-rdm-patch");
  EXPECT_EQ(document["devices"].size(), 6u);

  // The rental comes back changed.
  run = RunArtNet({"rdm", kNode, "--uid", "7FF0:00010001", "--personality", "3", "--dmx-address",
                   "300", "--label", "Hired"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  run = RunArtNet({"rdm-restore", backup, kNode, "--dry-run"});
  // A dry run that finds differences gives 1. The same command after the restore gives 0, which
  // shows that nothing is left to change.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("7FF0:00010001 on port 1:\n"
                         "  personality  3 -> 1\n"
                         "  dmx address  300 -> 5\n"
                         "  label        \"Hired\" -> \"Dimmer 1.1.2\"\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(FirstPort()[1].startAddress, 300) << "the dry run sent a change";

  run = RunArtNet({"rdm-restore", backup, kNode});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const sim::SimRdmDevice restored = FirstPort()[1];
  EXPECT_EQ(restored.personality, 1);
  // The footprint isn't among the listed changes: it goes from 1 back to 4 because personality 1
  // is set again.
  EXPECT_EQ(restored.footprint, 4);
  EXPECT_EQ(restored.startAddress, 5);
  EXPECT_EQ(restored.label, "Dimmer 1.1.2");
  run = RunArtNet({"rdm-restore", backup, kNode, "--dry-run"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// The backup is edited so that each device is a different case: another model, a changed address,
// one only on the rig and one only in the file.
TEST_F(RdmPatch, RestoreNeverTouchesAnotherModelAndNamesWhatIsMissingOnEitherSide) {
  StartRig();
  const std::string backup = File("patch.json");
  ASSERT_EQ(RunArtNet({"rdm-backup", kNode, "-o", backup}).status, 0);
  json document;
  std::ifstream(backup) >> document;
  json& devices = document["devices"];
  for (json& d : devices) {
    if (d["uid"] == "7FF0:00010000") {
      d["model"] = 0x0999;
      // An address that would show on the device if the restore ignored the differing model.
      d["dmx_address"] = 200;
    }
    if (d["uid"] == "7FF0:00010001") d["dmx_address"] = 201;
  }
  // Relies on the backup listing devices in UID order, and has to come before the push_back below,
  // which adds a new last entry.
  devices.erase(devices.size() - 1);  // 7FF0:00010102, the last by UID
  // Model 256 is 0x0100, the same as the rig's dimmers, so only the unknown UID can keep this
  // entry from being restored.
  devices.push_back({{"uid", "7FF0:12345678"}, {"model", 256}, {"personality", 1}});
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program reads it.
  std::ofstream(backup) << document.dump();

  const CliRun run = RunArtNet({"rdm-restore", backup, kNode});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  for (const char* line :
       {"7FF0:00010000: model 0x0100 on the rig, 0x0999 in the file; never touched",
        "7FF0:12345678: in the file, not behind the node's ports",
        "7FF0:00010102: on the rig, not in the file; left as it is"}) {
    EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
  }
  EXPECT_EQ(FirstPort()[0].startAddress, 1);    // the other model: untouched
  EXPECT_EQ(FirstPort()[1].startAddress, 201);  // the rest went on
}

}  // namespace
}  // namespace varnok::cli
