// Finding and reading the one node a command names, by address (read at
// once) or by MAC (found by discovery first).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "rig/argument_checks.h"
#include "rig/engine.h"
#include "rig/node_reader.h"
#include "rig/node_record.h"

namespace varnok::rig {

// The node read, or nothing with the reason in *error.
std::optional<NodeRecord> ReadNamedNode(Engine& engine, const NodeName& name,
                                        std::chrono::milliseconds wait, const ReadOptions& options,
                                        std::string* error);

// The node a new address is for, found by discovery (a node named by
// address too: the frame that moves it names its MAC), with what a command
// must say before it goes on. Nothing, with the reason in *error, when the
// node is not found, shares its MAC or its address with another device, or
// `newAddress` already answers as another MAC. A node whose address cannot
// be reached from here (another subnet) comes back unread, with its MAC.
struct NodeToReaddress {
  NodeRecord node;
  std::string note;  // empty, or why its settings were not read
};
std::optional<NodeToReaddress> FindNodeToReaddress(Engine& engine, const NodeName& name,
                                                   Ipv4 newAddress, std::chrono::milliseconds wait,
                                                   const ReadOptions& options, std::string* error);

}  // namespace varnok::rig
