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

}  // namespace varnok::rig
