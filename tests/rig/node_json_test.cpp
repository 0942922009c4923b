/*
 * Checks how a node's record turns into JSON and back into settings. FullNode supplies a filled
 * record, which the NodeJson tests print whole or with parts removed, and which the BackupJson
 * tests write out and read again through ParseBackup. The refusal tests spoil a good backup or
 * write a bad one by hand, and want no result together with an error text. The SettingTable tests
 * walk the rows of the setting table, comparing their JSON and text forms and pinning the order in
 * which changes are applied.
 */
#include "rig/zoridu/node_json.h"

#include <gtest/gtest.h>

#include <vector>

#include "rig/zoridu/node_settings.h"
#include "rig/zoridu/setting_table.h"

namespace varnok::rig {
namespace {

NodeRecord FullNode() {
  NodeRecord node;
  node.mac = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x10};
  node.address = 0x7F000002;
  SettingsReply settings;
  settings.flashFlags = 0x5A;
  settings.mac = node.mac;
  settings.netmask = 0xFFFF0000;
  settings.broadcast = 0x7FFFFFFF;
  settings.anPort = 6454;
  settings.server = 0x0A000001;
  settings.gateway = 0;
  node.settings = settings;
  node.poll = ArtPollReplyInfo{};
  node.poll->versionHigh = 1;
  node.poll->versionLow = 5;
  node.poll->longName = "Stage left";
  node.poll->universe = 0x0123;
  node.rdmUid = Uid{0x50, 0x43, 0x00, 0x00, 0x00, 0x01};
  // Bits 0 and 2 of 0x05 are set, and outputs are counted from 1, so the JSON lists outputs 1 and
  // 3.
  node.outputs = OutputsReply{0x05, 0x12, 0x0A};
  // The minor firmware number comes before the major one, so 7, 1 prints as "1.07". The byte 0x31
  // packs two modes: the low half is mode_1 = 1 and the high half is mode_2 = 3.
  node.autoPatch = AutoPatchReply{7, 1, AutoPatchSettings{0x31, 8, 80, 90, 0x0D}};
  return node;
}

TEST(NodeJson, HasEveryKeyWithTheNodesValues) {
  const nlohmann::json j = NodeJson(FullNode(), true);
  EXPECT_EQ(j["mac"], "00:50:C2:00:00:10");
  EXPECT_EQ(j["ip"], "127.0.0.2");
  EXPECT_EQ(j["netmask"], "255.255.0.0");
  EXPECT_EQ(j["broadcast"], "127.255.255.255");
  EXPECT_EQ(j["server"], "10.0.0.1");
  EXPECT_EQ(j["gateway"], "0.0.0.0");
  EXPECT_EQ(j["artnet_port"], 6454);
  EXPECT_EQ(j["universe"], 0x0123);
  EXPECT_EQ(j["version"], "1.05");
  EXPECT_EQ(j["name"], "Stage left");
  EXPECT_EQ(j["rdm_uid"], "5043:00000001");
  EXPECT_EQ(j["outputs"], nlohmann::json({1, 3}));
  EXPECT_EQ(j["flash_flags"], 0x5A);
  EXPECT_EQ(j["autopatch"]["firmware_version"], "1.07");
  EXPECT_EQ(j["autopatch"]["mode_1"], 1);
  EXPECT_EQ(j["autopatch"]["mode_2"], 3);
  EXPECT_EQ(j["autopatch"]["speed"], 1);
  EXPECT_EQ(j["autopatch"]["gamma"], true);
  EXPECT_EQ(j["autopatch"]["post_mbi"], true);
}

TEST(NodeJson, WhatANodeDidNotSayIsNull) {
  NodeRecord node = FullNode();
  node.settings->server.reset();  // the short settings reply
  node.settings->gateway.reset();
  node.poll.reset();
  node.rdmUid.reset();
  const nlohmann::json j = NodeJson(node, false);
  for (const char* key : {"server", "gateway", "universe", "version", "name", "rdm_uid"}) {
    EXPECT_TRUE(j[key].is_null()) << key;
  }
  // The record still has its AutoPatch data. The key is absent because NodeJson was called with
  // false, whereas a value the node did not give keeps its key and is null.
  EXPECT_FALSE(j.contains("autopatch"));
}

TEST(NodeJson, NamesThatAreNotUtf8StillPrint) {
  NodeRecord node = FullNode();
  // The bytes 0xFF and 0xFE never occur in UTF-8, and the JSON library's dump throws on such text
  // by default, so DumpJson has to deal with them.
  node.poll->longName = std::string("Bad \xFF\xFE name");
  EXPECT_NO_THROW(DumpJson(NodeJson(node, false)));
}

TEST(BackupJson, ReadsBackWhatItWrote) {
  const NodeRecord node = FullNode();
  const std::string text = DumpJson(BackupJson({&node}, "2026-12-16T08:40:00Z"));
  std::string error;
  const auto entries = ParseBackup(text, &error);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].mac, node.mac);
  // Differences compares the live record with the settings read back, so an empty list means that
  // restoring this backup at once would change nothing.
  EXPECT_TRUE(Differences(node, (*entries)[0].wanted).empty());
  const WantedSettings& wanted = (*entries)[0].wanted;
  EXPECT_EQ(wanted.address, node.address);
  EXPECT_EQ(wanted.outputBits, 0x05);
  ASSERT_TRUE(wanted.autoPatch);
  EXPECT_EQ(wanted.autoPatch->modes, 0x31);
  EXPECT_EQ(wanted.autoPatch->flags, 0x0D);
}

// Backups written before the document named its format and version.
TEST(BackupJson, ReadsFilesWithoutFormatOrVersion) {
  const NodeRecord node = FullNode();
  // The time is just "t". It stays in place for the first three sets of keys below and the backup
  // still parses, so the time need not be a real date.
  const nlohmann::json good = BackupJson({&node}, "t");
  for (const auto& keys : std::vector<std::vector<const char*>>{
           {"format"}, {"version"}, {"format", "version"}, {"format", "version", "time"}}) {
    nlohmann::json old = good;
    for (const char* key : keys) old.erase(key);
    std::string error;
    const auto entries = ParseBackup(old.dump(), &error);
    ASSERT_TRUE(entries) << old.dump() << ": " << error;
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].mac, node.mac);
  }
}

TEST(BackupJson, RefusesANewerVersionSayingSo) {
  std::string error;
  EXPECT_FALSE(ParseBackup(R"({"format": "varnok-backup", "version": 2, "nodes": {}})", &error));
  EXPECT_EQ(error, "backup version 2 is newer than this program reads (1); use a newer Varnok");
  // The message repeats the version as JSON text, so the string "1" shows up with its quotes and
  // is refused although the number 1 is accepted.
  for (const char* version : {"0", "-1", "1.5", "\"1\"", "null", "[]"}) {
    const std::string text =
        std::string(R"({"format": "varnok-backup", "version": )") + version + R"(, "nodes": {}})";
    EXPECT_FALSE(ParseBackup(text, &error)) << text;
    EXPECT_EQ(error, std::string("backup version ") + version + " is not known") << text;
  }
}

TEST(BackupJson, RefusesWhatCannotBePutBack) {
  const NodeRecord node = FullNode();
  const nlohmann::json good = BackupJson({&node}, "t");
  // Works on a fresh copy of the good backup and replaces one key of its one node, so a refusal
  // can be traced to that key.
  const auto with = [&](const char* key, nlohmann::json value) {
    nlohmann::json changed = good;
    changed["nodes"]["00:50:C2:00:00:10"][key] = std::move(value);
    return changed.dump();
  };
  // Two different MACs with the same settings, and so with the same IP address, which two nodes on
  // one network cannot share.
  nlohmann::json twoAtOneAddress = good;
  twoAtOneAddress["nodes"]["00:50:C2:00:00:11"] = good["nodes"]["00:50:C2:00:00:10"];
  // Returns the whole autopatch object with both modes replaced, because the helper above swaps a
  // complete top-level key of the node.
  const auto modes = [&](int mode1, int mode2) {
    nlohmann::json autoPatch = good["nodes"]["00:50:C2:00:00:10"]["autopatch"];
    autoPatch["mode_1"] = mode1;
    autoPatch["mode_2"] = mode2;
    return autoPatch;
  };
  nlohmann::json badAutoPatch = good;
  // Each mode has half a byte in the packed settings, so 15 is the largest that fits and 16 would
  // spill into the other mode.
  badAutoPatch["nodes"]["00:50:C2:00:00:10"]["autopatch"]["mode_1"] = 16;
  const std::string cases[] = {
      "",
      "[]",
      R"({"format": "something else", "version": 1, "nodes": {}})",
      R"({"format": "varnok-backup", "version": 2, "nodes": {}})",
      R"({"format": "varnok-backup", "version": 1, "nodes": {"node 1": {}}})",
      with("ip", "255.255.255.255"),
      with("ip", "not an address"),
      with("ip", "127.1"),
      with("ip", "2130706436"),
      with("ip", "0177.0.0.02"),
      with("ip", "127.0.0.010"),
      with("gateway", "010.0.0.1"),
      with("netmask", "255.0.255.0"),
      with("ip", "127.0.0.0"),      // the network address of its /16
      with("ip", "127.0.255.255"),  // the broadcast address
      with("autopatch", modes(5, 0)),
      with("autopatch", modes(0, 7)),
      with("netmask", 4294967295u),
      with("universe", 40000),
      with("artnet_port", -1),
      with("outputs", nlohmann::json({1, 5})),
      twoAtOneAddress.dump(),
      badAutoPatch.dump(),
  };
  for (const std::string& text : cases) {
    std::string error;
    EXPECT_FALSE(ParseBackup(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(BackupJson, RefusesAKeyThatAppearsTwice) {
  const NodeRecord node = FullNode();
  // The text is joined by hand because a JSON object in memory cannot hold one key twice, so the
  // library could not write such a file.
  const std::string entry = BackupJson({&node}, "t")["nodes"]["00:50:C2:00:00:10"].dump();
  const std::string cases[] = {
      // The same node twice: which of the two is meant?
      R"({"format": "varnok-backup", "version": 1, "nodes": {"00:50:C2:00:00:10": )" + entry +
          R"(, "00:50:C2:00:00:10": )" + entry + "}}",
      R"({"format": "varnok-backup", "version": 1, "version": 1, "nodes": {}})",
  };
  for (const std::string& text : cases) {
    std::string error;
    EXPECT_FALSE(ParseBackup(text, &error)) << text;
    EXPECT_NE(error.find("appears twice"), std::string::npos) << error;
  }
}

// A backup is one JSON document and nothing after it: bytes past its end
// mean a file that is not what it seems.
TEST(BackupJson, RefusesBytesAfterTheDocument) {
  const NodeRecord node = FullNode();
  const std::string text = DumpJson(BackupJson({&node}, "t"));
  // Receives the error text, in spite of its name, and is printed if the good backup is refused.
  std::string good;
  ASSERT_TRUE(ParseBackup(text + "\n", &good)) << "white space after it is no harm: " << good;
  // The NUL is given with its length, since a string made from the bare literal would end before
  // it and append nothing. The first case hides a second document behind the NUL, where a reader
  // that stops at the NUL would miss it.
  const std::string cases[] = {
      text + std::string("\0", 1) + "{\"nodes\": {}}",
      text + std::string("\0", 1),
      text + "{}",
      text + " x",
  };
  for (const std::string& bad : cases) {
    std::string error;
    EXPECT_FALSE(ParseBackup(bad, &error)) << bad.size();
    EXPECT_FALSE(error.empty());
  }
}

// A row whose reader, formatter, check and JSON disagree would back up or
// set a value other than the one shown.
TEST(SettingTable, EveryRowReadsBackWhatItWritesAsJsonAndAsText) {
  const WantedSettings full = SettingsOf(FullNode());
  for (const SettingRow& row : SettingRows()) {
    // The round trip proves nothing for a setting that is absent, so a new row also needs its
    // value filled in by FullNode.
    ASSERT_TRUE(row.asked(full)) << row.key << " is not read from the node";
    std::string error;
    WantedSettings fromJson;
    // Through its text, as a backup file holds it.
    const auto json = nlohmann::json::parse(row.toJson(full).dump());
    ASSERT_TRUE(row.fromJson(json, &fromJson, &error)) << row.key << ": " << error;
    EXPECT_EQ(row.text(fromJson), row.text(full)) << row.key;
    // A row without a check has no typed form to try, so its test ends with the JSON.
    if (!row.check) continue;
    WantedSettings typed;
    ASSERT_TRUE(row.check(*row.text(full), &typed, &error)) << row.key << ": " << error;
    EXPECT_EQ(row.text(typed), row.text(full)) << row.key;
  }
}

// Every change goes to the node's current address and ports: the changes
// that move them come last.
TEST(SettingTable, ChangesAreAppliedBeforeTheOnesThatMoveTheNode) {
  std::vector<std::string> order;
  for (const SettingRow* row : SettingRowsInApplyOrder()) order.push_back(row->key);
  // The whole list is compared, so a new row must be given its place here as well. The IP address
  // stays last: once it has changed, the old address no longer reaches the node.
  EXPECT_EQ(order, (std::vector<std::string>{"netmask", "broadcast", "server", "gateway", "outputs",
                                             "autopatch", "universe", "artnet_port", "ip"}));
}

}  // namespace
}  // namespace varnok::rig
