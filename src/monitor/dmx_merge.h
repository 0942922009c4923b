// What a receiver outputs from the sources of one universe: pure functions
// over the sources' views, so the rules are tables of cases in the tests.
#pragma once

#include <vector>

#include "monitor/dmx_monitor.h"

namespace varnok::monitor {

// sACN: per channel, the live sources that send it (past their slot count,
// or at a per-address priority of 0, they do not), highest priority first,
// then the highest level; the first heard among equals. Preview data and
// sources that are not live take no part.
MergedLevels MergeSacn(const std::vector<SourceView>& sources);
// Art-Net: the highest level of the live sources, per channel.
MergedLevels MergeArtNet(const std::vector<SourceView>& sources);

// The state of a universe: lost when no source takes part; for sACN,
// conflict when on some channel two sources share the highest priority,
// backed up when some source waits behind a higher priority; for Art-Net,
// conflict when two sources are live.
UniverseState JudgeUniverse(Protocol protocol, const std::vector<SourceView>& sources);

}  // namespace varnok::monitor
