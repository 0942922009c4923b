// The RDM patch backup: what a survey puts in it, the document written and
// read back, the documents refused, and the restore plan as a table of rigs.
#include "rig/artnet/rdm_patch_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace varnok::rig {
namespace {

// The first two bytes are the manufacturer and the other four the device, so A reads
// 7FF0:00000001. A, B and C ascend, which the checks on order rely on.
constexpr Uid A = {0x7F, 0xF0, 0, 0, 0, 1};
constexpr Uid B = {0x7F, 0xF0, 0, 0, 0, 2};
constexpr Uid C = {0x7F, 0xF0, 0, 0, 0, 3};
constexpr Uid OtherMaker = {0x12, 0x34, 0, 0, 0, 1};

// A reading that succeeded: ok, answered, no text in words, and the raw data. The patch code has
// to work from the data here, since the text is empty.
RdmReading Read(Bytes data) { return {true, true, "", std::move(data)}; }

// A device as a survey reads it: model, personality, footprint, start address, label.
RdmDeviceRow Row(const Uid& uid, std::uint16_t model, std::uint8_t personality,
                 std::uint16_t footprint, std::optional<std::uint16_t> start,
                 const std::string& label, int port = 1) {
  RdmDeviceRow d;
  d.port = port;
  d.uid = uid;
  RdmDeviceInfo info;
  info.modelId = model;
  info.personality = personality;
  info.personalityCount = 4;
  info.footprint = footprint;
  // DEVICE_INFO has no optional address, so 0xFFFF stands for none, while the reading below turns
  // into a refusal.
  info.startAddress = start.value_or(0xFFFF);
  d.info = info;
  d.infoAnswered = true;
  // The address goes high byte first, as on the wire: 101 becomes 0x00, 0x65. Without a start the
  // reading is answered but not ok, which is a refusal and not silence.
  d.startAddress =
      start ? Read({static_cast<std::uint8_t>(*start >> 8), static_cast<std::uint8_t>(*start)})
            : RdmReading{false, true, "NACK: unknown PID", {}};
  // The bytes are copied unchanged, so a Latin-1 character stays one byte.
  d.label = Read(Bytes(label.begin(), label.end()));
  d.software = Read({});
  return d;
}

TEST(RdmPatchFileTest, WrittenAndReadBack) {
  // Two rows that must not reach the file, for different reasons: the broadcast row is dropped
  // without a word, the silent device is reported as a problem.
  RdmDeviceRow broadcast;
  broadcast.uid = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  broadcast.broadcast = true;
  RdmDeviceRow silent;
  silent.uid = C;
  silent.infoError = "no answer";
  std::vector<std::string> problems;
  // B is passed before A so that the sorting shows. The label is split into two literals because a
  // hex escape takes in every hex digit after it, and the "c" of "cial" would become part of \xE9.
  const RdmPatchFile file =
      RdmPatchOf({Row(B, 0x0201, 2, 0, std::nullopt, "Hazer", 2), broadcast, silent,
                  Row(A, 0x0100, 3, 12, 101,
                      "Sp\xE9"
                      "cial")},  // Latin-1 é
                 "127.0.0.2", "2026-12-18T08:00:00Z", &problems);
  EXPECT_EQ(problems, std::vector<std::string>{"7FF0:00000003: left out: DEVICE_INFO: no answer"});
  ASSERT_EQ(file.devices.size(), 2u);
  EXPECT_EQ(file.devices[0].uid, A);  // by UID

  const std::string text = RdmPatchJson(file);
  // The text is first read with the plain JSON parser: an error made alike in writing and reading
  // would go unseen if only ParseRdmPatch looked at it.
  const auto j = nlohmann::json::parse(text);
  EXPECT_EQ(j["format"], "varnok-rdm-patch");
  EXPECT_EQ(j["version"], 1);
  // JSON text is UTF-8, so the single byte 0xE9 has to become the two bytes 0xC3 0xA9 on writing
  // and turn back on reading.
  EXPECT_EQ(j["devices"][0]["label"], "Sp\u00e9cial");  // UTF-8 in the file
  EXPECT_EQ(j["devices"][0]["dmx_address"], 101);
  EXPECT_TRUE(j["devices"][1]["dmx_address"].is_null());  // footprint 0

  std::string error;
  const auto back = ParseRdmPatch(text, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->node, "127.0.0.2");
  ASSERT_EQ(back->devices.size(), 2u);
  const RdmPatchEntry& a = back->devices[0];
  EXPECT_EQ(a.uid, A);
  EXPECT_EQ(a.manufacturer, 0x7FF0);
  EXPECT_EQ(a.model, 0x0100);
  EXPECT_EQ(a.personality, 3);
  EXPECT_EQ(a.startAddress, 101);
  EXPECT_EQ(a.label,
            "Sp\xE9"
            "cial");  // Latin-1 again, as the device keeps it
  EXPECT_EQ(back->devices[1].port, 2);
  // The null in the file comes back as an empty optional, not as address 0.
  EXPECT_FALSE(back->devices[1].startAddress);
}

TEST(RdmPatchFileTest, DocumentsThatAreNotABackupAreRefused) {
  // Builds a document from its device list and its header. The header has a valid default, so a
  // case about devices differs from a good document in its devices alone.
  const auto document = [](const std::string& devices,
                           const std::string& head =
                               R"("format": "varnok-rdm-patch", "version": 1)") {
    return "{" + head + R"(, "devices": [)" + devices + "]}";
  };
  // Used where the fault lies in the header or in the entry being there twice, so that the entry
  // itself is not the reason for the refusal.
  const std::string good = R"({"uid": "7FF0:00000001", "model": 256, "personality": 1})";
  const struct {
    std::string text, error;
  } cases[] = {
      {"[]", "not an RDM patch backup (not a JSON object)"},
      {std::string("{\"format\": \"varnok-rdm-patch\"\0}", 30),
       "not an RDM patch backup (not a JSON object)"},
      {document(good, R"("format": "varnok-backup", "version": 1)"),
       "not an RDM patch backup (its format is not \"varnok-rdm-patch\")"},
      {document(good, R"("format": "varnok-rdm-patch", "version": 2)"),
       "the file is of version 2, newer than this program reads (1)"},
      {document(good, R"("format": "varnok-rdm-patch", "version": 0)"), "unknown version 0"},
      {document(good, R"("format": "varnok-rdm-patch")"), "the file names no version"},
      {document(good + "," + good), "devices: 7FF0:00000001 is there twice"},
      {document(R"({"uid": "FFFF:FFFFFFFF", "model": 1, "personality": 1})"),
       "devices: uid \"FFFF:FFFFFFFF\" is not one device's UID"},
      {document(R"({"uid": "7FF0:00000001", "model": 1, "personality": 0})"),
       "devices: 7FF0:00000001: personality: a number 1 to 255"},
      {document(R"({"uid": "7FF0:00000001", "personality": 1})"),
       "devices: 7FF0:00000001: model: a number 0 to 65535"},
      {document(R"({"uid": "7FF0:00000001", "model": 1, "personality": 1, "dmx_address": 513})"),
       "devices: 7FF0:00000001: dmx_address: 1 to 512, or null"},
      {document(R"({"uid": "7FF0:00000001", "model": 1, "personality": 1, "label": "\u20ac"})"),
       "devices: 7FF0:00000001: label: a text of up to 32 Latin-1 characters, or null"},
  };
  for (const auto& c : cases) {
    // A fresh string for each document, so that no message is left over from the one before.
    std::string error;
    EXPECT_FALSE(ParseRdmPatch(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

RdmPatchEntry Entry(const Uid& uid, std::uint16_t model, std::uint8_t personality,
                    std::optional<std::uint16_t> start, std::optional<std::string> label) {
  RdmPatchEntry e;
  e.uid = uid;
  // Takes the manufacturer from the UID: 0x7F and 0xF0 give 0x7FF0. The port is left at its
  // default, because the plan takes it from the rig.
  e.manufacturer = static_cast<std::uint16_t>((uid[0] << 8) | uid[1]);
  e.model = model;
  e.personality = personality;
  e.startAddress = start;
  e.label = std::move(label);
  return e;
}

TEST(RdmRestorePlanTest, OnlyDifferencesOfTheSameModelAreRestored) {
  // Four devices in the file meet four on the rig, and each falls into one group: A and B are
  // matched, C has another model, OtherMaker is only in the file and the last only on the rig.
  const RdmPatchFile file{
      "",
      "",
      {Entry(A, 0x0100, 2, 101, "Wash 1"), Entry(B, 0x0200, 1, 1, "Dimmer"),
       Entry(C, 0x0300, 1, 50, std::nullopt), Entry(OtherMaker, 0x0100, 1, 7, "X")}};
  const Uid onlyOnRig = {0x7F, 0xF0, 0, 0, 0, 9};
  const std::vector<RdmDeviceRow> rig = {
      Row(A, 0x0100, 1, 8, 1, "Wash 1", 3),  // personality and address differ
      Row(B, 0x0200, 1, 1, 1, "Dimmer"),     // as in the file
      Row(C, 0x0301, 1, 1, 9, ""),           // another model: never touched
      Row(onlyOnRig, 0x0100, 1, 1, 1, ""),
  };
  const RdmRestorePlan plan = PlanRdmRestore(file, rig);
  // B gets a step although nothing differs; a step means a matched device, and Changes() tells
  // whether there is anything to set.
  ASSERT_EQ(plan.steps.size(), 2u);
  const RdmRestoreStep& a = plan.steps[0];
  EXPECT_EQ(a.uid, A);
  EXPECT_EQ(a.port, 3);  // where it is now
  EXPECT_EQ(a.personalityNow, 1);
  EXPECT_EQ(a.personalityWanted, 2);
  EXPECT_EQ(a.startAddressNow, 1);
  EXPECT_EQ(a.startAddressWanted, 101);
  // The label is the same on both sides, so no new one is wanted, though the personality and
  // address of the same device are.
  EXPECT_FALSE(a.labelWanted);
  EXPECT_TRUE(a.Changes());
  EXPECT_EQ(plan.steps[1].uid, B);
  EXPECT_FALSE(plan.steps[1].Changes());
  ASSERT_EQ(plan.modelDiffers.size(), 1u);
  EXPECT_EQ(plan.modelDiffers[0].uid, C);
  EXPECT_EQ(plan.modelDiffers[0].modelInFile, 0x0300);
  EXPECT_EQ(plan.modelDiffers[0].modelOnRig, 0x0301);
  EXPECT_EQ(plan.missingFromRig, std::vector<Uid>{OtherMaker});
  EXPECT_EQ(plan.notInFile, std::vector<Uid>{onlyOnRig});
  EXPECT_FALSE(plan.Clean());
}

TEST(RdmRestorePlanTest, ALabelOrAnUnreadDeviceAndANullLabelInTheFile) {
  RdmDeviceRow silent;
  silent.uid = B;
  silent.infoError = "no answer";
  // A differs in its label only, B is on the rig but its DEVICE_INFO was not read, and C has no
  // label in the file while the device has one.
  const RdmPatchFile file{
      "", "", {Entry(A, 1, 1, 10, "New"), Entry(B, 1, 1, 1, "B"), Entry(C, 1, 1, 1, std::nullopt)}};
  const RdmRestorePlan plan =
      PlanRdmRestore(file, {Row(A, 1, 1, 1, 10, "Old"), silent, Row(C, 1, 1, 1, 1, "Kept")});
  ASSERT_EQ(plan.steps.size(), 2u);
  EXPECT_EQ(plan.steps[0].labelWanted, "New");
  EXPECT_FALSE(plan.steps[0].startAddressWanted);
  // This is the step of C: B has none, because without its model it cannot be matched.
  EXPECT_FALSE(plan.steps[1].Changes());  // no label kept: the label is left as it is
  ASSERT_EQ(plan.unreadable.size(), 1u);
  EXPECT_EQ(plan.unreadable[0].second, "DEVICE_INFO: no answer");
}

// B has no address, footprint 0 and an empty label. A null address in the file against a device
// without one must not count as a difference.
TEST(RdmRestorePlanTest, AFileOfTheRigAsItIsChangesNothing) {
  const std::vector<RdmDeviceRow> rig = {Row(A, 1, 2, 4, 17, "One"),
                                         Row(B, 2, 1, 0, std::nullopt, "")};
  std::vector<std::string> problems;
  const RdmRestorePlan plan = PlanRdmRestore(RdmPatchOf(rig, "", "", &problems), rig);
  EXPECT_TRUE(problems.empty());
  // Clean() holds with two steps in the plan, because neither of them changes anything.
  EXPECT_TRUE(plan.Clean());
  ASSERT_EQ(plan.steps.size(), 2u);
  for (const RdmRestoreStep& s : plan.steps) EXPECT_FALSE(s.Changes()) << UidText(s.uid);
}

}  // namespace
}  // namespace varnok::rig
