/*
 * Turns node records into JSON for output and for backups, and reads a backup into wanted
 * settings. BackupJson and ParseBackup are two halves of one format: the nodes object the first
 * writes, keyed by MAC, is what the second takes apart with ParseBackupNode. An unknown value is
 * written as null, and a null or absent setting reads back as not wanted. Parsing is all or
 * nothing: the first fault sets the error text and no entries are returned.
 */
#include "rig/node_json.h"

#include <ctime>

#include "common/display_text.h"
#include "common/text_format.h"
#include "rig/argument_checks.h"

namespace varnok::rig {

using nlohmann::json;

namespace {

// ParseBackup compares with this text, so a change would make it refuse the backups already
// written.
constexpr const char* kBackupFormat = "varnok-backup";

json AddressOrNull(const std::optional<Ipv4>& address) {
  return address ? json(FormatIpv4(*address)) : json(nullptr);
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
  // An absent or null key succeeds and leaves the setting unset. Otherwise the value must be a
  // text that passes the check for its setting, and a failure is reported with the node's MAC in
  // front.
  const auto address = [&](const char* key, Setting setting, std::optional<Ipv4>* into) {
    if (!node.contains(key) || node[key].is_null()) return true;
    if (!node[key].is_string()) {
      why = std::string(key) + ": not a text";
    } else {
      *into = CheckAddressSetting(setting, node[key].get<std::string>(), &why);
      if (*into) return true;
    }
    *error = macText + ": " + why;
    return false;
  };
  // Negative numbers, fractions and texts are refused here. The checks take text, so the full
  // 64-bit value is written out for them: 65537 reaches the check as it is and is not cut to 1
  // first.
  const auto number = [&](const char* key, auto check, std::optional<std::uint16_t>* into) {
    if (!node.contains(key) || node[key].is_null()) return true;
    if (node[key].is_number_unsigned()) {
      *into = check(std::to_string(node[key].get<std::uint64_t>()), &why);
      if (*into) return true;
    } else {
      why = std::string(key) + ": not a whole number";
    }
    *error = macText + ": " + why;
    return false;
  };
  // The chain stops at the first failure, so the error names the first bad key in this order.
  if (!address("ip", Setting::kAddress, &wanted.address) ||
      !address("netmask", Setting::kNetmask, &wanted.netmask) ||
      !address("broadcast", Setting::kBroadcast, &wanted.broadcast) ||
      !address("server", Setting::kServer, &wanted.server) ||
      !address("gateway", Setting::kGateway, &wanted.gateway) ||
      !number("artnet_port", CheckArtNetPort, &wanted.artNetPort) ||
      !number("universe", CheckUniverse, &wanted.universe)) {
    return false;
  }
  // The pair can be checked only when the backup gives both.
  if (wanted.address && wanted.netmask &&
      !CheckAddressInSubnet(*wanted.address, *wanted.netmask, &why)) {
    *error = macText + ": " + why;
    return false;
  }
  if (node.contains("outputs") && !node["outputs"].is_null()) {
    // Output n sets bit n - 1, so the list 1, 3 gives 1 + 4 = 5, and a repeated number changes
    // nothing. An empty list gives 0, a wanted setting with no outputs, unlike null, which leaves
    // the setting unset.
    std::uint8_t bits = 0;
    bool valid = node["outputs"].is_array();
    if (valid) {
      for (const json& output : node["outputs"]) {
        // valid comes first, so after one bad element no later one is read. The range is tested on
        // 64 bits before the value is narrowed to int for the shift.
        valid = valid && output.is_number_unsigned() && output.get<std::uint64_t>() >= 1 &&
                output.get<std::uint64_t>() <= 4;
        if (valid) bits = static_cast<std::uint8_t>(bits | (1u << (output.get<int>() - 1)));
      }
    }
    if (!valid) {
      *error = macText + ": outputs: not a list of outputs 1 to 4";
      return false;
    }
    wanted.outputBits = bits;
  }
  if (node.contains("autopatch") && !node["autopatch"].is_null()) {
    const json& a = node["autopatch"];
    // An absent key, a wrong type and a value above high all give nullopt. An autopatch that is
    // not an object fails in the same way for each field, so one message below covers every case.
    const auto field = [&](const char* key, unsigned high) -> std::optional<unsigned> {
      if (!a.is_object() || !a.contains(key) || !a[key].is_number_unsigned()) return std::nullopt;
      const auto value = a[key].get<std::uint64_t>();
      if (value > high) return std::nullopt;
      return static_cast<unsigned>(value);
    };
    const auto flag = [&](const char* key) -> std::optional<bool> {
      if (!a.is_object() || !a.contains(key) || !a[key].is_boolean()) return std::nullopt;
      return a[key].get<bool>();
    };
    // The window offers five modes; others have no meaning to a node.
    const auto mode1 = field("mode_1", 4), mode2 = field("mode_2", 4), speed = field("speed", 3);
    const auto steps = field("buffer_steps", 255), low = field("low_threshold", 255),
               high = field("high_threshold", 255);
    const auto gamma = flag("gamma"), postMbi = flag("post_mbi");
    // These test whether each value is present, so a gamma or post_mbi of false passes. The
    // settings are taken whole or not at all.
    if (!mode1 || !mode2 || !speed || !steps || !low || !high || !gamma || !postMbi) {
      *error = macText +
               ": autopatch: needs mode_1, mode_2 (0-4), speed (0-3), buffer_steps, "
               "low_threshold, high_threshold (0-255), gamma and post_mbi (true or false)";
      return false;
    }
    AutoPatchSettings settings;
    // mode_1 takes the low four bits and mode_2 the high four: modes 3 and 2 give 0x23.
    settings.modes = static_cast<std::uint8_t>(*mode2 << 4 | *mode1);
    settings.bufferSteps = static_cast<std::uint8_t>(*steps);
    settings.lowThreshold = static_cast<std::uint8_t>(*low);
    settings.highThreshold = static_cast<std::uint8_t>(*high);
    // Speed takes the two lowest bits, with gamma and post_mbi above it: speed 2 with gamma alone
    // gives 0x06.
    settings.flags =
        static_cast<std::uint8_t>(*speed | (*gamma ? 0x04 : 0) | (*postMbi ? 0x08 : 0));
    wanted.autoPatch = settings;
  }
  return true;
}

}  // namespace

// Both parts are hexadecimal, the low one with two digits: 1 and 10 give 1.0A.
std::string VersionText(std::uint8_t high, std::uint8_t low) {
  return Format("%X.%02X", high, low);
}

// Two bytes, a colon, then four bytes, each as two hexadecimal digits: 12 34 00 00 00 01 becomes
// 1234:00000001.
std::string UidText(const Uid& uid) {
  return Format("%02X%02X:%02X%02X%02X%02X", uid[0], uid[1], uid[2], uid[3], uid[4], uid[5]);
}

// Undoes the packing in ParseBackupNode: modes 0x23 gives mode_1 3 and mode_2 2. Backups use this
// object too, so its keys must match the ones read there.
json AutoPatchJson(const AutoPatchSettings& s) {
  return json{{"mode_1", s.modes & 0x0F},        {"mode_2", s.modes >> 4},
              {"speed", s.flags & 0x03},         {"buffer_steps", s.bufferSteps},
              {"low_threshold", s.lowThreshold}, {"high_threshold", s.highThreshold},
              {"gamma", (s.flags & 0x04) != 0},  {"post_mbi", (s.flags & 0x08) != 0}};
}

// What was not read is written as null rather than left out, so these keys are present for every
// node. Only autopatch depends on the caller asking for it.
json NodeJson(const NodeRecord& node, bool autoPatch) {
  const auto& s = node.settings;
  json j;
  j["mac"] = MacText(node.mac);
  j["ip"] = FormatIpv4(node.address);
  j["netmask"] = s ? AddressOrNull(s->netmask) : json(nullptr);
  j["broadcast"] = s ? AddressOrNull(s->broadcast) : json(nullptr);
  j["server"] = s ? AddressOrNull(s->server) : json(nullptr);
  j["gateway"] = s ? AddressOrNull(s->gateway) : json(nullptr);
  j["artnet_port"] = s ? json(s->anPort) : json(nullptr);
  j["universe"] = node.poll ? json(node.poll->universe) : json(nullptr);
  j["version"] =
      node.poll ? json(VersionText(node.poll->versionHigh, node.poll->versionLow)) : json(nullptr);
  j["name"] = node.poll ? json(DisplayTextFromLatin1(node.poll->longName)) : json(nullptr);
  j["rdm_uid"] = node.rdmUid ? json(UidText(*node.rdmUid)) : json(nullptr);
  j["outputs"] = node.outputs ? json(OutputNumbers(node.outputs->outputBits)) : json(nullptr);
  j["flash_flags"] = s ? json(s->flashFlags) : json(nullptr);
  if (autoPatch) {
    if (node.autoPatch) {
      j["autopatch"] = AutoPatchJson(node.autoPatch->settings);
      // Added here and not in AutoPatchJson, which keeps it out of backups: it describes the node
      // and is no setting to put back.
      j["autopatch"]["firmware_version"] =
          VersionText(node.autoPatch->firmwareMajor, node.autoPatch->firmwareMinor);
    } else {
      j["autopatch"] = nullptr;
    }
  }
  return j;
}

json BackupJson(const std::vector<const NodeRecord*>& nodes, const std::string& time) {
  json document{{"format", kBackupFormat}, {"version", kBackupVersion}, {"time", time}};
  // Made an object at once, so that a backup of no nodes holds an empty object; a null would be
  // refused by ParseBackup.
  json byMac = json::object();
  for (const NodeRecord* node : nodes) {
    const WantedSettings settings = SettingsOf(*node);
    json entry;
    // Taken from the record itself and not from the settings, so the address is there even when
    // other values are null.
    entry["ip"] = FormatIpv4(node->address);
    entry["netmask"] = AddressOrNull(settings.netmask);
    entry["broadcast"] = AddressOrNull(settings.broadcast);
    entry["server"] = AddressOrNull(settings.server);
    entry["gateway"] = AddressOrNull(settings.gateway);
    entry["artnet_port"] = settings.artNetPort ? json(*settings.artNetPort) : json(nullptr);
    entry["universe"] = settings.universe ? json(*settings.universe) : json(nullptr);
    entry["outputs"] =
        settings.outputBits ? json(OutputNumbers(*settings.outputBits)) : json(nullptr);
    entry["autopatch"] = settings.autoPatch ? AutoPatchJson(*settings.autoPatch) : json(nullptr);
    // An object has one value per key, so a later record with the same MAC replaces the earlier
    // one.
    byMac[MacText(node->mac)] = entry;
  }
  document["nodes"] = byMac;
  return document;
}

std::optional<std::vector<BackupEntry>> ParseBackup(const std::string& text, std::string* error) {
  // The false turns exceptions off; text that does not parse gives a discarded value instead.
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    *error = "not JSON";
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
    // The type is tested first because the library orders texts after numbers, so a text version
    // would otherwise be reported as newer. Any other mismatch, in type or value, falls to the
    // next test.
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
      // Compares the parsed MACs, not the key texts. A key repeated letter for letter never gets
      // this far, as the JSON parser keeps one value for it.
      if (other.mac == entry.mac) {
        *error = MacText(entry.mac) + " appears twice";
        return std::nullopt;
      }
      // Two empty optionals compare equal, so without the first test two nodes that give no
      // address would count as a clash.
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
  // Indents by two spaces and leaves characters outside ASCII as they are. Bytes that are not
  // valid UTF-8 become the replacement character, where the default handler would throw.
  return j.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string UtcTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // A four-digit year gives 20 characters and the closing zero, which fits in 32.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace varnok::rig
