// The nodes an upgrade flashes: every node that answers discovery (--all),
// or the ones named by MAC or address. Each is read first for its MAC and
// its present firmware version. Two nodes answering from one address are
// reported, so that the upgrade can refuse them.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "jobproto/dmx_frames.h"
#include "rig/zoridu/argument_checks.h"
#include "rig/zoridu/discovery.h"
#include "rig/zoridu/engine.h"

namespace varnok::rig {

struct UpgradeTarget {
  std::optional<Mac> mac;       // unknown for an address that did not answer
  std::optional<Ipv4> address;  // unknown for a MAC that did not answer
  bool found = false;
  std::optional<AutoPatchReply> firmware;  // the AutoPatch reply, with the version
};

struct TargetSearch {
  std::vector<UpgradeTarget> targets;  // found ones sorted by MAC, then the missing
  std::vector<AddressClash> clashes;   // only those that touch a wanted node
  std::vector<MacClash> macClashes;    // the same: one MAC from two addresses
};

// `names` empty: every node.
TargetSearch FindUpgradeTargets(Engine& engine, const std::vector<NodeName>& names,
                                std::chrono::milliseconds wait, std::uint16_t jobPort);

}  // namespace varnok::rig
