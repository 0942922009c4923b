/*
 * Builds one row of functions for each node setting. MakeRow joins a value kind (text, check,
 * JSON), a WantedSettings field, a reader of the node's record and a frame builder in closures
 * that hide the value's type, so callers can loop over rows of different types. Typed text or JSON
 * is checked into the field, and the row's frame function later turns that field into bytes. The
 * rows are built once, on first use; a second list points into them, sorted by stage.
 */
#include "rig/zoridu/setting_table.h"

#include <algorithm>

#include "artnet/artnet_frames.h"
#include "common/text_format.h"
#include "common/universe_text.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"
#include "rig/zoridu/argument_checks.h"
#include "rig/zoridu/setting_values.h"

namespace varnok::rig {

using nlohmann::json;

namespace {

// How a value of one kind is shown, checked and kept in JSON. `check` is
// null for a value with no text form; errors name the setting.
template <typename T>
struct ValueKind {
  std::string (*text)(const T&);
  // Takes the setting because one kind can serve several rows: the five address rows share
  // kAddressValue.
  std::optional<T> (*check)(Setting, std::string_view, std::string* error);
  json (*toJson)(const T&);
  std::optional<T> (*fromJson)(Setting, const json&, std::string* error);
};

// A std::string, so that callers can append a message with +; two char pointers cannot be added.
std::string Name(Setting setting) { return SettingName(setting); }

std::optional<Ipv4> AddressFromJson(Setting setting, const json& value, std::string* error) {
  // get<std::string>() throws on any other JSON type, so the type is tested first.
  if (!value.is_string()) {
    *error = Name(setting) + ": not a text";
    return std::nullopt;
  }
  return CheckAddressSetting(setting, value.get<std::string>(), error);
}

const ValueKind<Ipv4> kAddressValue{
    [](const Ipv4& a) { return FormatIpv4(a); },
    CheckAddressSetting,
    [](const Ipv4& a) { return json(FormatIpv4(a)); },
    AddressFromJson,
};

// A whole number checked as its text is.
template <std::optional<std::uint16_t> (*Check)(std::string_view, std::string*)>
const ValueKind<std::uint16_t> kNumberValue{
    [](const std::uint16_t& n) { return std::to_string(n); },
    [](Setting, std::string_view text, std::string* error) { return Check(text, error); },
    [](const std::uint16_t& n) { return json(n); },
    [](Setting setting, const json& value, std::string* error) -> std::optional<std::uint16_t> {
      if (!value.is_number_unsigned()) {
        *error = Name(setting) + ": not a whole number";
        return std::nullopt;
      }
      // Read at 64 bits and checked before narrowing: 70000 cut to 16 bits would reach the check
      // as 4464.
      return Check(std::to_string(value.get<std::uint64_t>()), error);
    },
};

// A port-address: shown as Net:Sub-Net:Universe with its number, typed and
// kept in JSON as the number.
const ValueKind<std::uint16_t> kUniverseValue{
    [](const std::uint16_t& address) { return UniverseText(address); },
    kNumberValue<CheckUniverse>.check,
    kNumberValue<CheckUniverse>.toJson,
    kNumberValue<CheckUniverse>.fromJson,
};

// Sets bit n - 1 for output n: [1,3] gives 1 | 4 = 5. An empty list is valid and gives 0, and a
// repeated number sets the same bit again.
std::optional<std::uint8_t> OutputsFromJson(Setting, const json& value, std::string* error) {
  std::uint8_t bits = 0;
  bool valid = value.is_array();
  if (valid) {
    for (const json& output : value) {
      // Once false, valid stays false and later elements are not read. The range is tested at 64
      // bits before get<int>, so the shift below is 0 to 3.
      valid = valid && output.is_number_unsigned() && output.get<std::uint64_t>() >= 1 &&
              output.get<std::uint64_t>() <= 4;
      if (valid) bits = static_cast<std::uint8_t>(bits | (1u << (output.get<int>() - 1)));
    }
  }
  if (!valid) {
    *error = "outputs: not a list of outputs 1 to 4";
    return std::nullopt;
  }
  return bits;
}

const ValueKind<std::uint8_t> kOutputsValue{
    [](const std::uint8_t& bits) { return OutputsText(bits); },
    [](Setting, std::string_view text, std::string* error) { return CheckOutputs(text, error); },
    [](const std::uint8_t& bits) { return json(OutputNumbers(bits)); },
    OutputsFromJson,
};

const ValueKind<AutoPatchSettings> kAutoPatchValue{
    AutoPatchText,
    nullptr,
    AutoPatchJson,
    [](Setting, const json& value, std::string* error) {
      // The parser does not tell which field failed, so the message lists them all; its ranges
      // must follow the limits in ParseAutoPatchJson.
      auto settings = ParseAutoPatchJson(value);
      if (!settings) {
        *error =
            "autopatch: needs mode_1, mode_2 (0-4), speed (0-3), buffer_steps, "
            "low_threshold, high_threshold (0-255), gamma and post_mbi (true or false)";
      }
      return settings;
    },
};

// Makes a row whose functions reach the value through the member pointer `field`. The closures
// hold `kind` by reference and outlive this call, so it must live as long as the rows, as the
// constants above do; a temporary would dangle.
template <typename T>
SettingRow MakeRow(Setting setting, const char* key, SetOption option, ApplyStage stage,
                   ChangeRoute route, ReplyKind acknowledgement,
                   std::optional<T> WantedSettings::*field, const ValueKind<T>& kind,
                   std::optional<T> (*read)(const NodeRecord&),
                   Bytes (*build)(const T& value, const Mac& nodeMac)) {
  // Filled by position: the eight empty braces are the functions from asked to frame, assigned
  // below, and readBackAfterOk keeps its default. A member added before them in SettingRow needs
  // its place here too.
  SettingRow row{setting, key, option, stage, route, acknowledgement, {}, {}, {},
                 {},      {},  {},     {},    {}};
  row.asked = [field](const WantedSettings& w) { return (w.*field).has_value(); };
  row.copy = [field](const WantedSettings& from, WantedSettings* to) { to->*field = from.*field; };
  // Also overwrites the field when the node reported nothing, so an earlier value does not linger.
  row.read = [field, read](const NodeRecord& node, WantedSettings* w) { w->*field = read(node); };
  row.text = [field, &kind](const WantedSettings& w) -> std::optional<std::string> {
    if (!(w.*field)) return std::nullopt;
    return kind.text(*(w.*field));
  };
  // Without an option, check stays an empty std::function, which throws when called; callers must
  // test it first.
  if (option.name) {
    row.check = [setting, field, &kind](std::string_view text, WantedSettings* into,
                                        std::string* error) {
      // Assigned even on failure: a refused text empties the field, whatever it held before.
      into->*field = kind.check(setting, text, error);
      return (into->*field).has_value();
    };
  }
  row.toJson = [field, &kind](const WantedSettings& w) {
    return w.*field ? kind.toJson(*(w.*field)) : json(nullptr);
  };
  row.fromJson = [setting, field, &kind](const json& value, WantedSettings* into,
                                         std::string* error) {
    into->*field = kind.fromJson(setting, value, error);
    return (into->*field).has_value();
  };
  // Dereferences the field without a test, so call it only when asked is true for the same
  // WantedSettings.
  row.frame = [field, build](const WantedSettings& w, const Mac& nodeMac) {
    return build(*(w.*field), nodeMac);
  };
  return row;
}

// A value of the node's settings reply (where the reply held it).
template <typename T, auto member>
std::optional<T> FromSettingsReply(const NodeRecord& node) {
  if (!node.settings) return std::nullopt;
  return std::optional<T>((*node.settings).*member);
}

// Set outputs is answered with the outputs, or by some firmware with a plain OK.
SettingRow WithOutputsReadBack(SettingRow row) {
  // The kept reply lands in the record's outputs, where this row's read looks. A reply that does
  // not parse as an OutputsReply leaves the record as it was.
  row.readBackAfterOk = ReadBackAfterOk{
      BuildOutputsRequest, ReplyKind::kOutputsReply, [](ByteView reply, NodeRecord* into) {
        const DmxReply parsed = ParseDmxReply(reply);
        if (const auto* outputs = std::get_if<OutputsReply>(&parsed)) into->outputs = *outputs;
      }};
  return row;
}

std::vector<SettingRow> MakeRows() {
  using enum Setting;
  using enum ApplyStage;
  using enum ChangeRoute;
  using enum ReplyKind;
  // T is written out in each call because it cannot be deduced from a lambda; once it is given,
  // the captureless lambdas convert to the function pointers MakeRow takes.
  return {
      MakeRow<Ipv4>(
          kAddress, "ip", {"--ip", "A", "New IP address of the node (sent last)"}, kAddressChange,
          kByMacBroadcast, kStatusOk, &WantedSettings::address, kAddressValue,
          [](const NodeRecord& n) { return std::optional(n.address); },
          [](const Ipv4& a, const Mac& mac) { return BuildSetIpAddress(mac, a); }),
      MakeRow<Ipv4>(kNetmask, "netmask", {"--netmask", "M", "Netmask"}, kJobFrame, kToJobPort,
                    kStatusOk, &WantedSettings::netmask, kAddressValue,
                    FromSettingsReply<Ipv4, &SettingsReply::netmask>,
                    [](const Ipv4& m, const Mac& mac) { return BuildSetNetmask(mac, m); }),
      MakeRow<Ipv4>(kBroadcast, "broadcast", {"--broadcast", "B", "Broadcast address"}, kJobFrame,
                    kToJobPort, kStatusOk, &WantedSettings::broadcast, kAddressValue,
                    FromSettingsReply<Ipv4, &SettingsReply::broadcast>,
                    [](const Ipv4& b, const Mac&) { return BuildSetBroadcast(b); }),
      MakeRow<Ipv4>(kServer, "server", {"--server", "S", "Server address (0.0.0.0 for none)"},
                    kJobFrame, kToJobPort, kStatusOk, &WantedSettings::server, kAddressValue,
                    FromSettingsReply<Ipv4, &SettingsReply::server>,
                    [](const Ipv4& s, const Mac&) { return BuildSetServerAddress(s); }),
      MakeRow<Ipv4>(kGateway, "gateway", {"--gateway", "G", "Gateway address (0.0.0.0 for none)"},
                    kJobFrame, kToJobPort, kStatusOk, &WantedSettings::gateway, kAddressValue,
                    FromSettingsReply<Ipv4, &SettingsReply::gateway>,
                    [](const Ipv4& g, const Mac&) { return BuildSetGatewayAddress(g); }),
      MakeRow<std::uint16_t>(
          kArtNetPort, "artnet_port", {"--artnet-port", "P", "Art-Net UDP port, 1 to 65535"},
          kArtNetPortChange, kToArtNetPort, kArtIpProgReply, &WantedSettings::artNetPort,
          kNumberValue<CheckArtNetPort>, FromSettingsReply<std::uint16_t, &SettingsReply::anPort>,
          [](const std::uint16_t& port, const Mac&) { return BuildArtIpProg(port); }),
      MakeRow<std::uint16_t>(
          kUniverse, "universe",
          {"--universe", "U", "Art-Net port-address, 0 to 32767 or NET:SUB:UNI"}, kArtNetFrame,
          kToArtNetPort, kArtPollReply, &WantedSettings::universe, kUniverseValue,
          [](const NodeRecord& n) {
            return n.poll ? std::optional(n.poll->universe) : std::nullopt;
          },
          [](const std::uint16_t& universe, const Mac&) { return BuildArtAddress(universe); }),
      WithOutputsReadBack(MakeRow<std::uint8_t>(
          kOutputs, "outputs", {"--outputs", "LIST", "Enabled outputs: e.g. 1,3 or none"},
          kJobFrame, kToJobPort, kOutputsReply, &WantedSettings::outputBits, kOutputsValue,
          [](const NodeRecord& n) {
            return n.outputs ? std::optional(n.outputs->outputBits) : std::nullopt;
          },
          [](const std::uint8_t& bits, const Mac&) { return BuildSetOutputs(bits); })),
      MakeRow<AutoPatchSettings>(
          kAutoPatch, "autopatch", {}, kJobFrame, kToJobPort, kStatusOk, &WantedSettings::autoPatch,
          kAutoPatchValue,
          [](const NodeRecord& n) {
            return n.autoPatch ? std::optional(n.autoPatch->settings) : std::nullopt;
          },
          [](const AutoPatchSettings& s, const Mac&) { return BuildSetAutoPatch(s); }),
  };
}

}  // namespace

// Built on the first call and not changed after, so references and pointers to rows stay valid for
// later callers.
const std::vector<SettingRow>& SettingRows() {
  static const std::vector<SettingRow> rows = MakeRows();
  return rows;
}

const std::vector<const SettingRow*>& SettingRowsInApplyOrder() {
  static const std::vector<const SettingRow*> rows = [] {
    std::vector<const SettingRow*> ordered;
    for (const SettingRow& row : SettingRows()) ordered.push_back(&row);
    // Stages compare by their order in ApplyStage, and the stable sort keeps table order within a
    // stage: netmask, broadcast, server, gateway, outputs, autopatch, universe, artnet_port, ip.
    // So "ip" is first in the table but sent last.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SettingRow* a, const SettingRow* b) { return a->stage < b->stage; });
    return ordered;
  }();
  return rows;
}

// Needs a row for every Setting: the result of find_if is dereferenced untested, so a new
// enumerator must get its row in MakeRows at the same time.
const SettingRow& RowOf(Setting setting) {
  const auto& rows = SettingRows();
  return *std::find_if(rows.begin(), rows.end(),
                       [setting](const SettingRow& row) { return row.setting == setting; });
}

// Looks into the finished table, so it must not be called while MakeRows runs: that would re-enter
// the initialization of the static rows. The kinds above call it only when a value is checked.
const char* SettingName(Setting setting) { return RowOf(setting).key; }

}  // namespace varnok::rig
