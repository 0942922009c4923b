/*
 * Turns a survey into a backup of a node's RDM patch, writes and reads that backup as JSON, and
 * compares one with a rig. RdmPatchOf builds the entries, RdmPatchJson writes them,
 * LoadRdmPatchFile reads a file and hands its text to ParseRdmPatch, and PlanRdmRestore matches
 * the entries to surveyed devices by UID. Labels stay Latin-1 bytes in memory and become UTF-8
 * only in the JSON. Parsing is all or nothing, while building and planning go on past a bad device
 * and report it.
 */
#include "rig/artnet/rdm_patch_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "common/display_text.h"
#include "common/text_format.h"

namespace varnok::rig {

namespace {

using nlohmann::json;

// The bytes as the device sent them, not the reading's display text, so that a label can be
// compared and sent back unchanged.
std::string Latin1Of(const RdmReading& reading) {
  return std::string(reading.data.begin(), reading.data.end());
}

// One device of the file; false, with the reason, for an entry that is not one.
bool ParseEntry(const json& j, RdmPatchEntry* e, std::string* why) {
  // The comma makes each of these returns store the reason first and then yield false.
  if (!j.is_object()) return *why = "not an object", false;
  // Nothing for a key that is missing, not an integer (4.0 is a floating-point number to the
  // parser) or out of range. The caller decides whether that is an error or falls back to a
  // default.
  const auto number = [&j](const char* key, long low, long high) -> std::optional<long> {
    if (!j.contains(key) || !j[key].is_number_integer()) return std::nullopt;
    const long v = j[key].get<long>();
    if (v < low || v > high) return std::nullopt;
    return v;
  };
  if (!j.contains("uid") || !j["uid"].is_string()) return *why = "no uid", false;
  const auto uid = UidFromText(j["uid"].get<std::string>());
  // A broadcast UID is refused because a restore addresses single devices.
  if (!uid || IsBroadcastUid(*uid)) {
    return *why = "uid \"" + j["uid"].get<std::string>() + "\" is not one device's UID", false;
  }
  e->uid = *uid;
  const std::string name = UidText(*uid);
  const auto model = number("model", 0, 0xFFFF);
  const auto personality = number("personality", 1, 255);
  if (!model) return *why = name + ": model: a number 0 to 65535", false;
  if (!personality) return *why = name + ": personality: a number 1 to 255", false;
  // Taken from the first two UID bytes, high byte first (0x12, 0x34 gives 0x1234). The file's own
  // "manufacturer" value is not read, so it cannot contradict the UID.
  e->manufacturer = static_cast<std::uint16_t>((e->uid[0] << 8) | e->uid[1]);
  e->model = static_cast<std::uint16_t>(*model);
  e->personality = static_cast<std::uint8_t>(*personality);
  // Port, universe and footprint are not needed to restore a device, so a missing or bad value
  // becomes 0 instead of failing the file.
  e->port = static_cast<int>(number("port", 0, 1 << 20).value_or(0));
  e->universe = static_cast<std::uint16_t>(number("universe", 0, 0x7FFF).value_or(0));
  e->footprint = static_cast<std::uint16_t>(number("footprint", 0, 0xFFFF).value_or(0));
  if (j.contains("model_description") && j["model_description"].is_string()) {
    e->modelDescription = j["model_description"].get<std::string>();
  }
  // A missing key and null both mean that no address was kept. A value that is there must be
  // valid, since a restore would send it to the device.
  if (j.contains("dmx_address") && !j["dmx_address"].is_null()) {
    const auto address = number("dmx_address", 1, 512);
    if (!address) return *why = name + ": dmx_address: 1 to 512, or null", false;
    e->startAddress = static_cast<std::uint16_t>(*address);
  }
  // The limit counts Latin-1 bytes after the conversion, so an accented letter that takes two
  // bytes in UTF-8 counts once. An empty text is still a label and can be restored as one; only
  // null or a missing key leaves the device's label alone.
  if (j.contains("label") && !j["label"].is_null()) {
    const auto label =
        j["label"].is_string() ? Latin1FromUtf8(j["label"].get<std::string>()) : std::nullopt;
    if (!label || label->size() > rdm::kMaxLabel) {
      return *why = name + ": label: a text of up to 32 Latin-1 characters, or null", false;
    }
    e->label = *label;
  }
  return true;
}

}  // namespace

// problems must point to a list; reasons are appended to what it already holds.
RdmPatchFile RdmPatchOf(const std::vector<RdmDeviceRow>& devices, const std::string& node,
                        const std::string& time, std::vector<std::string>* problems) {
  RdmPatchFile file{node, time, {}};
  for (const RdmDeviceRow& d : devices) {
    if (d.broadcast) continue;
    const std::string name = UidText(d.uid);
    if (!d.info) {
      problems->push_back(name + ": left out: DEVICE_INFO: " + d.infoError);
      continue;
    }
    const auto address = StartAddressOf(d.startAddress);
    // A device with footprint 0 takes no slot, so a missing address is no reason to leave it out.
    if (d.info->footprint > 0 && !address) {
      problems->push_back(name + ": left out: DMX_START_ADDRESS: " + d.startAddress.text);
      continue;
    }
    RdmPatchEntry e;
    e.uid = d.uid;
    e.port = d.port;
    e.universe = d.universe;
    e.manufacturer = d.Manufacturer();
    e.model = d.info->modelId;
    e.modelDescription = d.details.modelDescription.value_or("");
    e.personality = d.info->personality;
    e.footprint = d.info->footprint;
    // An address that a device with footprint 0 may still report is dropped here.
    if (d.info->footprint > 0) e.startAddress = address;
    // A label that timed out costs only the label: the device stays in the file, and the problem
    // is noted.
    if (d.label.ok) {
      e.label = Latin1Of(d.label);
    } else if (!d.label.answered) {
      // A device without labels refuses DEVICE_LABEL: nothing to keep, nothing lost.
      problems->push_back(name + ": label not kept: " + d.label.text);
    }
    file.devices.push_back(e);
  }
  // UID order makes the file independent of the order in which the ports' tables arrived.
  std::sort(file.devices.begin(), file.devices.end(),
            [](const RdmPatchEntry& a, const RdmPatchEntry& b) { return a.uid < b.uid; });
  return file;
}

std::string RdmPatchJson(const RdmPatchFile& file) {
  json devices = json::array();
  for (const RdmPatchEntry& e : file.devices) {
    // A braced list of pairs that each start with a string becomes a JSON object. The library's
    // default object type sorts its keys, so they are written alphabetically and not in this
    // order.
    devices.push_back({{"uid", UidText(e.uid)},
                       {"port", e.port},
                       {"universe", e.universe},
                       {"manufacturer", e.manufacturer},
                       {"model", e.model},
                       {"model_description", DisplayTextFromLatin1(e.modelDescription)},
                       {"personality", e.personality},
                       {"footprint", e.footprint},
                       {"dmx_address", e.startAddress ? json(*e.startAddress) : json(nullptr)},
                       {"label", e.label ? json(DisplayTextFromLatin1(*e.label)) : json(nullptr)}});
  }
  const json document{{"format", kRdmPatchFormat},
                      {"version", kRdmPatchVersion},
                      {"node", file.node},
                      {"time", file.time},
                      {"devices", devices}};
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<RdmPatchFile> ParseRdmPatch(const std::string& text, std::string* error) {
  // The parser takes a NUL byte for the end of its input.
  const json j = text.find('\0') == std::string::npos
                     ? json::parse(text, nullptr, /*allow_exceptions=*/false)
                     : json(json::value_t::discarded);
  // With exceptions off, a syntax error comes back as a discarded value instead of being thrown.
  if (j.is_discarded() || !j.is_object()) {
    *error = "not an RDM patch backup (not a JSON object)";
    return std::nullopt;
  }
  // A format that is not a string also compares unequal, so its type needs no check of its own.
  if (!j.contains("format") || j["format"] != kRdmPatchFormat) {
    *error = Format("not an RDM patch backup (its format is not \"%s\")", kRdmPatchFormat);
    return std::nullopt;
  }
  if (!j.contains("version") || !j["version"].is_number_integer()) {
    *error = "the file names no version";
    return std::nullopt;
  }
  const auto version = j["version"].get<long>();
  // A higher version gets its own message, because the file may be good and only the program too
  // old for it.
  if (version > kRdmPatchVersion) {
    *error = Format("the file is of version %ld, newer than this program reads (%d)", version,
                    kRdmPatchVersion);
    return std::nullopt;
  }
  if (version != kRdmPatchVersion) {
    *error = Format("unknown version %ld", version);
    return std::nullopt;
  }
  if (!j.contains("devices") || !j["devices"].is_array()) {
    *error = "no list of devices";
    return std::nullopt;
  }
  RdmPatchFile file;
  if (j.contains("node") && j["node"].is_string()) file.node = j["node"].get<std::string>();
  if (j.contains("time") && j["time"].is_string()) file.time = j["time"].get<std::string>();
  // UIDs are the key of a restore: two entries for one device would produce two steps that could
  // contradict each other.
  std::set<Uid> seen;
  // One bad entry refuses the whole file, so a caller does not restore part of a rig without
  // knowing it.
  for (const json& entry : j["devices"]) {
    RdmPatchEntry e;
    std::string why;
    if (!ParseEntry(entry, &e, &why)) {
      *error = "devices: " + why;
      return std::nullopt;
    }
    if (!seen.insert(e.uid).second) {
      *error = "devices: " + UidText(e.uid) + " is there twice";
      return std::nullopt;
    }
    file.devices.push_back(e);
  }
  return file;
}

std::optional<RdmPatchFile> LoadRdmPatchFile(const std::string& path, std::string* error) {
  // Far more than 32 768 universes of 170 devices would write.
  constexpr std::uintmax_t kLargest = 64u << 20;
  // The error_code overload reports a missing or unreadable path here instead of throwing.
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(path, sizeError);
  std::ifstream in(path, std::ios::binary);
  if (sizeError || !in) {
    *error = path + ": cannot be read";
    return std::nullopt;
  }
  // Checked before the contents are read, so that an oversized file is not pulled into memory. The
  // limit is 64 MiB, and a file of exactly that size still passes.
  if (size > kLargest) {
    *error = path + ": too large for an RDM patch backup";
    return std::nullopt;
  }
  std::ostringstream text;
  // An empty file leaves the text empty, which the parser then refuses as not being a JSON object.
  text << in.rdbuf();
  std::string reason;
  auto file = ParseRdmPatch(text.str(), &reason);
  if (!file) *error = path + ": " + reason;
  return file;
}

RdmRestorePlan PlanRdmRestore(const RdmPatchFile& file, const std::vector<RdmDeviceRow>& rig) {
  RdmRestorePlan plan;
  // Holds pointers into rig, which outlives the call. When a UID is behind two ports, emplace
  // keeps the first row, so the step goes to that port.
  std::map<Uid, const RdmDeviceRow*> onRig;
  for (const RdmDeviceRow& d : rig) {
    if (!d.broadcast) onRig.emplace(d.uid, &d);
  }
  std::set<Uid> inFile;
  for (const RdmPatchEntry& e : file.devices) {
    // Noted before the checks below, so that a device which is unreadable or of another model is
    // not also listed as absent from the file.
    inFile.insert(e.uid);
    const auto found = onRig.find(e.uid);
    if (found == onRig.end()) {
      plan.missingFromRig.push_back(e.uid);
      continue;
    }
    const RdmDeviceRow& d = *found->second;
    // This must come before the model check, which reads through info.
    if (!d.info) {
      plan.unreadable.emplace_back(e.uid, "DEVICE_INFO: " + d.infoError);
      continue;
    }
    if (d.Manufacturer() != e.manufacturer || d.info->modelId != e.model) {
      plan.modelDiffers.push_back({e.uid, e.model, d.info->modelId});
      continue;
    }
    RdmRestoreStep step;
    step.uid = e.uid;
    step.port = d.port;
    step.personalityNow = d.info->personality;
    // An address or label that could not be read stays empty. An empty optional is unequal to a
    // set one, so a value in the file is then wanted even though the device may already have it.
    step.startAddressNow = StartAddressOf(d.startAddress);
    if (d.label.ok) step.labelNow = Latin1Of(d.label);
    if (e.personality != d.info->personality) step.personalityWanted = e.personality;
    if (e.startAddress && e.startAddress != step.startAddressNow) {
      step.startAddressWanted = e.startAddress;
    }
    if (e.label && e.label != step.labelNow) step.labelWanted = e.label;
    // A device that already matches gets a step too; ApplyRestore passes over it by Changes().
    plan.steps.push_back(step);
  }
  for (const auto& [uid, row] : onRig) {
    if (!inFile.count(uid)) plan.notInFile.push_back(uid);
  }
  // File order is whatever the document had, so this list needs sorting; notInFile is already in
  // UID order from the map.
  std::sort(plan.missingFromRig.begin(), plan.missingFromRig.end());
  return plan;
}

}  // namespace varnok::rig
