// Finding the nodes: the discovery request is broadcast (three times over
// the wait, so that one lost datagram loses no node) and every node that
// answers is read at once, while the others are still answering.
#pragma once

#include <chrono>
#include <functional>

#include "rig/zoridu/discovery_result.h"
#include "rig/zoridu/engine.h"
#include "rig/zoridu/node_reader.h"

namespace varnok::rig {

// Reads the nodes for which `shouldRead` holds (every node without it).
// `progress` is called after each discovery reply and each finished read.
DiscoveryResult DiscoverAndRead(Engine& engine, std::chrono::milliseconds wait,
                                const ReadOptions& options,
                                const std::function<void(int found, int read)>& progress = {},
                                const std::function<bool(const Mac&)>& shouldRead = {});

}  // namespace varnok::rig
