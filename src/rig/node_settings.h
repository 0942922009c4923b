// The settings a command can change, one by one: their names (as the JSON
// and the messages spell them), their texts, the differences between what a
// node has and what is wanted, and the frames that change them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rig/engine.h"
#include "rig/node_record.h"

namespace varnok::rig {

enum class Setting {
  kNetmask,
  kBroadcast,
  kServer,
  kGateway,
  kOutputs,
  kAutoPatch,
  kUniverse,
  kArtNetPort,
  kAddress,
};

// In the order they are applied: Art-Net port after the universe (ArtAddress
// goes to the old port), the address last (every other frame goes to the
// old one).
inline constexpr Setting kSettingsInOrder[] = {
    Setting::kNetmask,  Setting::kBroadcast,  Setting::kServer,
    Setting::kGateway,  Setting::kOutputs,    Setting::kAutoPatch,
    Setting::kUniverse, Setting::kArtNetPort, Setting::kAddress,
};

const char* SettingName(Setting setting);  // "ip", "netmask", ... "artnet_port"

// The node's value as text; nothing when the node did not report it.
std::optional<std::string> NodeValueText(const NodeRecord& node, Setting setting);
// The wanted value as text; nothing when the setting is not asked for.
std::optional<std::string> WantedValueText(const WantedSettings& wanted, Setting setting);

struct SettingDifference {
  Setting setting;
  std::string now;  // "?" when the node did not report it
  std::string wanted;
};
// The asked settings whose value on the node differs (or is unknown).
std::vector<SettingDifference> Differences(const NodeRecord& node, const WantedSettings& wanted);
// Only the asked settings that differ.
WantedSettings WantedDifferences(const NodeRecord& node, const WantedSettings& wanted);
// Everything the node reported, as wanted settings.
WantedSettings SettingsOf(const NodeRecord& node);

std::string AutoPatchText(const AutoPatchSettings& settings);
std::string OutputsText(std::uint8_t outputBits);

struct ApplyResult {
  Ipv4 address = 0;                       // where the node is now
  std::vector<std::string> acknowledged;  // changes the node confirmed
  std::vector<std::string> failures;      // changes the node did not acknowledge
  std::vector<std::string> notSent;       // changes left when `stop` held
};

// Sends each wanted change to the node at node.address (unicast only), in
// kSettingsInOrder, each waiting for its acknowledgement; then `done`.
// `node` must hold the node's MAC and, for Art-Net changes, its settings.
// Once `stop` holds, the change in flight ends and no further one is sent.
void ApplySettings(Engine& engine, const NodeRecord& node, const WantedSettings& changes,
                   std::uint16_t jobPort, std::function<void(const ApplyResult&)> done,
                   std::function<bool()> stop = {});

}  // namespace varnok::rig
