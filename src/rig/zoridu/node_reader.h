// Reads one node: settings request, then ArtPoll at the Art-Net port the
// settings reply names (ArtPollReply and ArtTodData, taken from that port or
// from the job port of the node's address), then the outputs and,
// when asked, the AutoPatch settings. Each step waits for the one before, so
// a node is asked one thing at a time while many nodes are read at once.
#pragma once

#include <functional>

#include "common/art_net_port.h"
#include "rig/zoridu/engine.h"
#include "rig/zoridu/node_record.h"

namespace varnok::rig {

struct ReadOptions {
  std::uint16_t jobPort = kArtNetPort;
  bool autoPatch = false;
};

// Fills *record (which must stay in place until the engine has run) and
// calls `done` once the node has answered everything or stopped answering.
void ReadNode(Engine& engine, Ipv4 address, const ReadOptions& options, NodeRecord* record,
              std::function<void()> done = {});

}  // namespace varnok::rig
