/*
 * Works out, channel by channel, which source a receiver would follow and whether the sources of a
 * universe get in each other's way. TakesPart and PriorityAt decide who counts, and both the sACN
 * merge and the judgement use them, so the two agree on who sends a channel. Nothing is kept
 * between calls.
 */
#include "monitor/dmx_merge.h"

#include <algorithm>

namespace varnok::monitor {
namespace {

bool TakesPart(const SourceView& source) {
  return source.state == SourceState::kLive && source.hasLevels && !source.preview;
}

// The priority `source` sends channel `channel` at; nothing where it does
// not send it.
std::optional<int> PriorityAt(const SourceView& source, std::size_t channel) {
  // A per-address priority of 0 takes the source off this channel, while a universe priority of 0
  // still competes.
  if (channel >= source.slotCount) return std::nullopt;
  if (source.addressPriority) {
    const int priority = (*source.addressPriority)[channel];
    if (priority == 0) return std::nullopt;
    return priority;
  }
  return source.priority.value_or(0);
}

MergedLevels NoOne() {
  MergedLevels merged;
  merged.winner.fill(-1);
  return merged;
}

}  // namespace

// best starts at -1, so a source at priority 0 and level 0 can still win a channel. With A at
// priority 100 and level 10, B at 90 and level 255 loses; C at 100 and level 200 then takes the
// channel from A.
MergedLevels MergeSacn(const std::vector<SourceView>& sources) {
  MergedLevels merged = NoOne();
  std::array<int, 512> best{};
  best.fill(-1);
  for (std::size_t s = 0; s < sources.size(); ++s) {
    const SourceView& source = sources[s];
    if (!TakesPart(source)) continue;
    for (std::size_t c = 0; c < 512; ++c) {
      const auto priority = PriorityAt(source, c);
      if (!priority) continue;
      const bool wins =
          *priority > best[c] || (*priority == best[c] && source.levels[c] > merged.levels[c]);
      if (!wins) continue;
      best[c] = *priority;
      merged.levels[c] = source.levels[c];
      merged.winner[c] = static_cast<int>(s);
    }
  }
  return merged;
}

MergedLevels MergeArtNet(const std::vector<SourceView>& sources) {
  MergedLevels merged = NoOne();
  for (std::size_t s = 0; s < sources.size(); ++s) {
    const SourceView& source = sources[s];
    if (!TakesPart(source)) continue;
    for (std::size_t c = 0; c < source.slotCount && c < 512; ++c) {
      // An equal level does not displace the earlier source. The winner test comes first so that a
      // first source at level 0 is still recorded.
      if (merged.winner[c] >= 0 && source.levels[c] <= merged.levels[c]) continue;
      merged.levels[c] = source.levels[c];
      merged.winner[c] = static_cast<int>(s);
    }
  }
  return merged;
}

UniverseState JudgeUniverse(Protocol protocol, const std::vector<SourceView>& sources) {
  std::size_t taking = 0;
  for (const SourceView& source : sources) taking += TakesPart(source) ? 1 : 0;
  // Preview sources count here though they are never merged: a universe with just a live preview
  // is ok, not lost.
  const bool anyLive = std::any_of(sources.begin(), sources.end(), [](const SourceView& s) {
    return s.state == SourceState::kLive && s.hasLevels;
  });
  if (!anyLive) return UniverseState::kLost;
  if (protocol == Protocol::kArtNet)
    return taking >= 2 ? UniverseState::kConflict : UniverseState::kOk;
  if (taking < 2) return UniverseState::kOk;
  bool backedUp = false;
  for (std::size_t c = 0; c < 512; ++c) {
    int best = -1;
    int atBest = 0;
    int sending = 0;
    for (const SourceView& source : sources) {
      if (!TakesPart(source)) continue;
      const auto priority = PriorityAt(source, c);
      if (!priority) continue;
      ++sending;
      if (*priority > best) {
        best = *priority;
        atBest = 1;
      } else if (*priority == best) {
        ++atBest;
      }
    }
    // Priorities 100 and 100 on one channel are a conflict at once; 100 and 90 give sending 2 and
    // atBest 1, so backed up. That answer has to wait for the last channel, since a later one may
    // still conflict.
    if (atBest >= 2) return UniverseState::kConflict;
    if (sending > atBest) backedUp = true;
  }
  return backedUp ? UniverseState::kBackedUp : UniverseState::kOk;
}

}  // namespace varnok::monitor
