// Every node setting a command can change, one row each: its name in JSON
// and messages, the option of `set`, how it is read from the node's
// replies, shown, checked, written to and read from JSON, and the frame
// that changes it with the reply that acknowledges it. Code loops over the
// rows; a new setting is a new row (and its WantedSettings field).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rig/zoridu/node_record.h"
#include "rig/zoridu/reply_kind.h"
#include "rig/zoridu/setting.h"

namespace varnok::rig {

// When a change is sent, relative to the others. Every frame goes to the
// node's current address and ports, so the changes that move them come
// last: ArtAddress goes to the old Art-Net port before ArtIpProg moves it,
// and the address last of all.
enum class ApplyStage { kJobFrame, kArtNetFrame, kArtNetPortChange, kAddressChange };

// Where a change is sent.
enum class ChangeRoute {
  kToJobPort,     // the node's address, the job port
  kToArtNetPort,  // the node's address, its Art-Net port
  // As the window sends it: a limited broadcast naming the node by MAC,
  // which reaches a node on another subnet of the same wire. Its answer
  // counts from the old address or the new one.
  kByMacBroadcast,
};

// An option of `set`; no name when `set` does not offer the setting.
struct SetOption {
  const char* name = nullptr;  // "--netmask"
  const char* typeName = "";   // "M"
  const char* help = "";
};

// A change some nodes acknowledge with a plain OK instead of their new
// state: the request that reads the state back, and how its reply is kept
// in a record for the row's `read`.
struct ReadBackAfterOk {
  Bytes (*request)();
  ReplyKind reply;
  void (*keep)(ByteView reply, NodeRecord* into);
};

struct SettingRow {
  Setting setting;
  const char* key;  // in JSON and messages: "ip", "netmask", ...
  SetOption option;
  ApplyStage stage;
  ChangeRoute route;
  ReplyKind acknowledgement;

  // Made from the row's WantedSettings field and the kind of its value:
  std::function<bool(const WantedSettings&)> asked;
  std::function<void(const WantedSettings& from, WantedSettings* to)> copy;
  // Its value from what the node answered; empty when it did not report it.
  std::function<void(const NodeRecord&, WantedSettings*)> read;
  std::function<std::optional<std::string>(const WantedSettings&)> text;
  // What a user typed for the option, checked into *into; false, with the
  // reason, when it is not valid. Empty when there is no option.
  std::function<bool(std::string_view, WantedSettings* into, std::string* error)> check;
  std::function<nlohmann::json(const WantedSettings&)> toJson;  // null when empty
  // A JSON value that is not null, checked into *into like `check`.
  std::function<bool(const nlohmann::json&, WantedSettings* into, std::string* error)> fromJson;
  // The frame that makes the node take the asked value.
  std::function<Bytes(const WantedSettings&, const Mac& nodeMac)> frame;
  std::optional<ReadBackAfterOk> readBackAfterOk = std::nullopt;
};

// In the order they are shown and offered as options.
const std::vector<SettingRow>& SettingRows();
// In the order their changes are sent (ApplyStage, then as shown).
const std::vector<const SettingRow*>& SettingRowsInApplyOrder();
const SettingRow& RowOf(Setting setting);

}  // namespace varnok::rig
