#include "rig/zoridu/node_json.h"

#include <ctime>
#include <set>

#include "common/display_text.h"
#include "common/text_format.h"
#include "rig/zoridu/argument_checks.h"
#include "rig/zoridu/node_settings.h"
#include "rig/zoridu/setting_table.h"

namespace varnok::rig {

using nlohmann::json;

namespace {

constexpr const char* kBackupFormat = "varnok-backup";

// Each setting under its key, null where it is not known.
json SettingsJson(const WantedSettings& settings) {
  json j = json::object();
  for (const SettingRow& row : SettingRows()) j[row.key] = row.toJson(settings);
  return j;
}

// One node of a backup document into wanted settings.
bool ParseBackupNode(const std::string& macText, const json& node, BackupEntry* entry,
                     std::string* error) {
  std::string why;
  const auto mac = CheckMac(macText, &why);
  if (!mac) {
    *error = "nodes: " + why;
    return false;
  }
  entry->mac = *mac;
  if (!node.is_object()) {
    *error = macText + ": not an object";
    return false;
  }
  WantedSettings& wanted = entry->wanted;
  const auto valid = [&] {
    for (const SettingRow& row : SettingRows()) {
      if (!node.contains(row.key) || node[row.key].is_null()) continue;
      if (!row.fromJson(node[row.key], &wanted, &why)) return false;
    }
    return !wanted.address || !wanted.netmask ||
           CheckAddressInSubnet(*wanted.address, *wanted.netmask, &why);
  };
  if (valid()) return true;
  *error = macText + ": " + why;
  return false;
}

}  // namespace

std::string UidText(const Uid& uid) {
  return Format("%02X%02X:%02X%02X%02X%02X", uid[0], uid[1], uid[2], uid[3], uid[4], uid[5]);
}

json NodeJson(const NodeRecord& node, bool autoPatch) {
  json j = SettingsJson(SettingsOf(node));
  j["mac"] = MacText(node.mac);
  j["version"] =
      node.poll ? json(VersionText(node.poll->versionHigh, node.poll->versionLow)) : json(nullptr);
  j["name"] = node.poll ? json(DisplayTextFromLatin1(node.poll->longName)) : json(nullptr);
  j["rdm_uid"] = node.rdmUid ? json(UidText(*node.rdmUid)) : json(nullptr);
  j["flash_flags"] = node.settings ? json(node.settings->flashFlags) : json(nullptr);
  // AutoPatch is read only when asked for, and then with its firmware.
  if (!autoPatch) {
    j.erase(RowOf(Setting::kAutoPatch).key);
  } else if (node.autoPatch) {
    j["autopatch"]["firmware_version"] =
        VersionText(node.autoPatch->firmwareMajor, node.autoPatch->firmwareMinor);
  }
  return j;
}

json BackupJson(const std::vector<const NodeRecord*>& nodes, const std::string& time) {
  json document{{"format", kBackupFormat}, {"version", kBackupVersion}, {"time", time}};
  json byMac = json::object();
  for (const NodeRecord* node : nodes) {
    byMac[MacText(node->mac)] = SettingsJson(SettingsOf(*node));
  }
  document["nodes"] = byMac;
  return document;
}

std::optional<std::vector<BackupEntry>> ParseBackup(const std::string& text, std::string* error) {
  // The parser keeps the last of two equal keys: they are looked for as it
  // reads, since a file with a node twice cannot say which one it means.
  std::vector<std::set<std::string>> keysOfObject;
  std::optional<std::string> twice;
  const json::parser_callback_t seeKeys = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) keysOfObject.emplace_back();
    if (event == json::parse_event_t::object_end && !keysOfObject.empty()) keysOfObject.pop_back();
    if (event == json::parse_event_t::key && !keysOfObject.empty() &&
        !keysOfObject.back().insert(parsed.get<std::string>()).second && !twice) {
      twice = parsed.get<std::string>();
    }
    return true;
  };
  // The parser takes a NUL byte for the end of its input, which would let
  // whatever follows it through unread.
  if (text.find('\0') != std::string::npos) {
    *error = "not a backup (a NUL byte in the file)";
    return std::nullopt;
  }
  const json document = json::parse(text, seeKeys, false);
  if (document.is_discarded()) {
    *error = "not JSON";
    return std::nullopt;
  }
  if (twice) {
    *error = *twice + " appears twice";
    return std::nullopt;
  }
  if (!document.is_object()) {
    *error = "not a backup (not a JSON object)";
    return std::nullopt;
  }
  // Backups written before the document named itself have neither key and
  // read as version 1.
  if (document.contains("format") && document["format"] != kBackupFormat) {
    *error = std::string("not a backup (its \"format\" is not \"") + kBackupFormat + "\")";
    return std::nullopt;
  }
  if (document.contains("version")) {
    const json& version = document["version"];
    if (version.is_number_integer() && version > kBackupVersion) {
      *error = "backup version " + version.dump() + " is newer than this program reads (" +
               std::to_string(kBackupVersion) + "); use a newer Varnok";
      return std::nullopt;
    }
    if (version != kBackupVersion) {
      *error = "backup version " + version.dump() + " is not known";
      return std::nullopt;
    }
  }
  if (!document.contains("nodes") || !document["nodes"].is_object()) {
    *error = "no \"nodes\" object";
    return std::nullopt;
  }
  std::vector<BackupEntry> entries;
  for (const auto& [macText, node] : document["nodes"].items()) {
    BackupEntry entry;
    if (!ParseBackupNode(macText, node, &entry, error)) return std::nullopt;
    // Two entries for one node, or two nodes given one address, cannot both
    // be put back.
    for (const BackupEntry& other : entries) {
      if (other.mac == entry.mac) {
        *error = MacText(entry.mac) + " appears twice";
        return std::nullopt;
      }
      if (other.wanted.address && other.wanted.address == entry.wanted.address) {
        *error = MacText(other.mac) + " and " + MacText(entry.mac) + " have the same ip " +
                 FormatIpv4(*entry.wanted.address);
        return std::nullopt;
      }
    }
    entries.push_back(entry);
  }
  return entries;
}

std::string DumpJson(const json& j) {
  return j.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string UtcTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace varnok::rig
