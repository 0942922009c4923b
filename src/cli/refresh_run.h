// varnok-cli's way to run the rig's refresh job: on the tool's engine and
// its poll loop, which also watches the Art-Net socket when one is given,
// with progress on standard error.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "cli/commands.h"
#include "rig/jobs/refresh_job.h"

namespace varnok::cli {

struct RefreshAsk {
  std::chrono::milliseconds wait{1000};
  bool autoPatch = false;
  std::function<bool(const Mac&)> shouldRead;  // every node without it
  // The Art-Net socket the ArtPoll goes through; none: our nodes only.
  rig::DatagramPort* artNetPort = nullptr;
  std::vector<Ipv4> ownAddresses;
};

// Runs one refresh to its end. The ArtPollReplies refused and the
// discovery's warnings are written as diagnostics.
rig::RefreshResult RunRefresh(ToolEngine& tool, const CommonOptions& common, RefreshAsk ask);

}  // namespace varnok::cli
