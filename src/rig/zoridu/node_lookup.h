// Finding and reading the one node a command names, by address or by MAC:
// discovery first, and the name must mean one device the tool can reach.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "rig/core/rig_inventory.h"
#include "rig/zoridu/argument_checks.h"
#include "rig/zoridu/engine.h"
#include "rig/zoridu/node_reader.h"
#include "rig/zoridu/node_record.h"

namespace varnok::rig {

// The node read, or nothing with the reason in *error: refused when the
// name means two devices, or one the tool cannot reach alone, among our
// nodes and `otherDevices` (the Art-Net nodes an ArtPoll found, if asked).
std::optional<NodeRecord> ReadNamedNode(Engine& engine, const NodeName& name,
                                        std::chrono::milliseconds wait, const ReadOptions& options,
                                        const RigInventory& otherDevices, std::string* error);

// The node a new address is for, found by discovery (a node named by
// address too: the frame that moves it names its MAC), with what a command
// must say before it goes on. Nothing, with the reason in *error, when the
// node is not found, its name means two devices, its MAC answers from two
// addresses, or `newAddress` is taken by a device of either kind (ours, or
// one of `otherDevices`, the Art-Net nodes found) or is this PC's own. A
// node whose address cannot be reached from here (another subnet), or
// shares it with another device, comes back unread, with its MAC.
struct NodeToReaddress {
  NodeRecord node;
  std::string note;  // empty, or why its settings were not read
};
std::optional<NodeToReaddress> FindNodeToReaddress(Engine& engine, const NodeName& name,
                                                   Ipv4 newAddress, std::chrono::milliseconds wait,
                                                   const ReadOptions& options,
                                                   const RigInventory& otherDevices,
                                                   std::string* error);

}  // namespace varnok::rig
