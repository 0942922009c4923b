// The settings a command can change (each described by its row in
// rig/setting_table.h): their names (as the JSON and the messages spell
// them), their texts, the differences between what a node has and what is
// wanted, and sending the changes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rig/zoridu/engine.h"
#include "rig/zoridu/node_record.h"
#include "rig/zoridu/setting.h"
#include "rig/zoridu/setting_values.h"

namespace varnok::rig {

// The node's value as text; nothing when the node did not report it.
std::optional<std::string> NodeValueText(const NodeRecord& node, Setting setting);
// The wanted value as text; nothing when the setting is not asked for.
std::optional<std::string> WantedValueText(const WantedSettings& wanted, Setting setting);

struct SettingDifference {
  Setting setting;
  std::string now;  // "?" when the node did not report it
  std::string wanted;
};
// The asked settings whose value on the node differs (or is unknown), in
// the order they are applied.
std::vector<SettingDifference> Differences(const NodeRecord& node, const WantedSettings& wanted);
// Only the asked settings that differ.
WantedSettings WantedDifferences(const NodeRecord& node, const WantedSettings& wanted);
// Everything the node reported, as wanted settings.
WantedSettings SettingsOf(const NodeRecord& node);

struct ApplyResult {
  Ipv4 address = 0;                       // where the node is now
  std::vector<std::string> acknowledged;  // changes the node confirmed
  std::vector<std::string> failures;      // changes the node did not acknowledge
  std::vector<std::string> unanswered;    // the change the node did not answer: none after it
                                          // was sent
  std::vector<std::string> notSent;       // changes left when `stop` held
};

// Sends each wanted change to the node at node.address (unicast only), in
// the order of SettingRowsInApplyOrder(), each waiting for its acknowledgement; then `done`.
// `node` must hold the node's MAC and, for Art-Net changes, its settings.
// Once `stop` holds, the change in flight ends and no further one is sent.
void ApplySettings(Engine& engine, const NodeRecord& node, const WantedSettings& changes,
                   std::uint16_t jobPort, std::function<void(const ApplyResult&)> done,
                   std::function<bool()> stop = {});

}  // namespace varnok::rig
