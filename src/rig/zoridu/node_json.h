// Every JSON the tool reads or writes: a node as discover and show print
// it, and the backup document.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/version_text.h"
#include "rig/zoridu/node_record.h"
#include "rig/zoridu/setting_values.h"

namespace varnok::rig {

// mac, ip, netmask, broadcast, server, gateway, artnet_port, universe,
// version, name, rdm_uid, outputs, flash_flags; null where the node did
// not answer. With `autoPatch`, also "autopatch" (with firmware_version).
nlohmann::json NodeJson(const NodeRecord& node, bool autoPatch);

inline constexpr int kBackupVersion = 1;

// {"format": "varnok-backup", "version": 1, "time": ..., "nodes": {MAC: {...}}}
nlohmann::json BackupJson(const std::vector<const NodeRecord*>& nodes, const std::string& time);

struct BackupEntry {
  Mac mac{};
  WantedSettings wanted;
};
// The nodes of a backup document; nothing, with the reason, when the text
// is not one.
std::optional<std::vector<BackupEntry>> ParseBackup(const std::string& text, std::string* error);

// Indented, and never failing on bytes that are not UTF-8 (a node's name).
std::string DumpJson(const nlohmann::json& json);

// "2026-12-16T08:40:00Z"
std::string UtcTimeText();

// Written as everywhere else (common/version_text.h).
using varnok::VersionText;
// "5043:00000001" for an RDM UID.
std::string UidText(const Uid& uid);

}  // namespace varnok::rig
