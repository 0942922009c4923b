// Finding and reading the one node a command names, by address (read at
// once) or by MAC (found by discovery first).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cli/argument_checks.h"
#include "cli/engine.h"
#include "cli/node_reader.h"
#include "cli/node_record.h"

namespace varnok::cli {

// The node read, or nothing with the reason written as a diagnostic.
std::optional<NodeRecord> ReadNamedNode(Engine& engine, const NodeName& name,
                                        std::chrono::milliseconds wait, const ReadOptions& options);

}  // namespace varnok::cli
