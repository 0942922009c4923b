// The merge a receiver makes of a universe's sources, and the universe's
// state, as pure functions over the sources: tables of cases.
#include "monitor/dmx_merge.h"

#include <gtest/gtest.h>

namespace varnok::monitor {
namespace {

// A live sACN source sending `slots` channels at `priority`, each at `level`.
SourceView Sacn(std::uint8_t priority, std::uint8_t level, std::uint16_t slots = 512) {
  // The state isn't set here: the merge cases depend on a new SourceView counting as live.
  SourceView source;
  // Sources built here all get the same CID, so the merge results must follow from a source's
  // position in the list.
  source.cid = Cid{};
  source.priority = priority;
  source.hasLevels = true;
  source.slotCount = slots;
  // The slot count must not exceed the size of the level array, as nothing checks it here.
  // Channels past it keep their initial level and count as not sent.
  for (std::size_t c = 0; c < slots; ++c) source.levels[c] = level;
  return source;
}

SourceView WithState(SourceView source, SourceState state) {
  // The source is passed by value, so these helpers can be nested around a builder call inside a
  // table row.
  source.state = state;
  return source;
}

SourceView Previewing(SourceView source) {
  source.preview = true;
  return source;
}

// Per-address priority `first` on channel 1, `rest` on every other.
SourceView WithAddressPriority(SourceView source, std::uint8_t first, std::uint8_t rest) {
  Levels priorities;
  // Fill first, then overwrite: index 0 is channel 1, and the other order would wipe out its own
  // value.
  priorities.fill(rest);
  priorities[0] = first;
  // Once set, these values replace the universe priority on each channel, and a 0 means the source
  // doesn't send that channel.
  source.addressPriority = priorities;
  return source;
}

// A winner is an index into `sources`, or -1 when nobody sends the channel. That separates a sent
// level of 0 from no level at all.
struct MergeCase {
  const char* name;
  std::vector<SourceView> sources;
  // Channels 1 and 2 (a source of 1 slot sends only channel 1): level and winner.
  std::uint8_t level1;
  int winner1;
  std::uint8_t level2;
  int winner2;
};

TEST(MergeSacnTest, HighestPriorityWinsHighestLevelAmongEquals) {
  // Priority is compared first, channel by channel, and levels matter among equals. In the row
  // with 180 and 1 against 150, channel 1 goes to source 0 (180 beats 150, level 11) and channel 2
  // to source 1 (150 beats 1, level 22). In the row with 0 and 200, the universe priority 200 no
  // longer counts on channel 1, so the source at priority 10 wins there.
  const std::vector<MergeCase> cases = {
      {"one source", {Sacn(100, 40)}, 40, 0, 40, 0},
      {"higher priority wins though lower level", {Sacn(100, 200), Sacn(150, 10)}, 10, 1, 10, 1},
      {"equal priority: highest level", {Sacn(100, 30), Sacn(100, 90)}, 90, 1, 90, 1},
      {"equal priority and level: the first heard", {Sacn(100, 50), Sacn(100, 50)}, 50, 0, 50, 0},
      {"priority 0 is still sourced", {Sacn(0, 70)}, 70, 0, 70, 0},
      {"a short source sends only its slots", {Sacn(150, 5, 1), Sacn(100, 60)}, 5, 0, 60, 1},
      {"per-address priority beats the other's universe priority",
       {WithAddressPriority(Sacn(100, 11), 180, 1), Sacn(150, 22)},
       11,
       0,
       22,
       1},
      {"per-address priority 0: not sourced there",
       {WithAddressPriority(Sacn(200, 11), 0, 200), Sacn(10, 22)},
       22,
       1,
       11,
       0},
      {"preview is not merged", {Previewing(Sacn(200, 99)), Sacn(100, 1)}, 1, 1, 1, 1},
      {"a lost source is not merged",
       {WithState(Sacn(200, 99), SourceState::kLost), Sacn(1, 3)},
       3,
       1,
       3,
       1},
      {"a terminated source is not merged",
       {WithState(Sacn(200, 99), SourceState::kTerminated)},
       0,
       -1,
       0,
       -1},
      {"nobody", {}, 0, -1, 0, -1},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Checking two channels is enough to see a split, since the builders treat the channels after
    // the first alike.
    const MergedLevels merged = MergeSacn(c.sources);
    EXPECT_EQ(merged.levels[0], c.level1);
    EXPECT_EQ(merged.winner[0], c.winner1);
    EXPECT_EQ(merged.levels[1], c.level2);
    EXPECT_EQ(merged.winner[1], c.winner2);
  }
}

// Builds a live source that sends exactly the listed channels. No priority is set, as the Art-Net
// merge goes by level.
SourceView ArtNet(std::initializer_list<std::uint8_t> channels) {
  SourceView source;
  source.hasLevels = true;
  source.slotCount = static_cast<std::uint16_t>(channels.size());
  // std::copy doesn't check the destination, so the list must not be longer than the level array.
  std::copy(channels.begin(), channels.end(), source.levels.begin());
  return source;
}

TEST(MergeArtNetTest, HighestLevelOfTheLiveSourcesPerChannel) {
  // Each channel is decided by itself: {10, 200} with {50, 100} gives 50 from source 1 and 200
  // from source 0. A source that ends after channel 1 leaves channel 2 to the other one, even at a
  // low level such as 7.
  const std::vector<MergeCase> cases = {
      {"one source", {ArtNet({10, 20})}, 10, 0, 20, 0},
      {"highest per channel", {ArtNet({10, 200}), ArtNet({50, 100})}, 50, 1, 200, 0},
      {"a short source", {ArtNet({10}), ArtNet({5, 7})}, 10, 0, 7, 1},
      {"a lost source is not merged",
       {WithState(ArtNet({90, 90}), SourceState::kLost), ArtNet({1, 2})},
       1,
       1,
       2,
       1},
      {"zero is sent, and wins over nobody", {ArtNet({0, 0})}, 0, 0, 0, 0},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected winners again index the case's list, and sources that are skipped still hold
    // their place: with source 0 lost, the winner is 1, not 0.
    const MergedLevels merged = MergeArtNet(c.sources);
    EXPECT_EQ(merged.levels[0], c.level1);
    EXPECT_EQ(merged.winner[0], c.winner1);
    EXPECT_EQ(merged.levels[1], c.level2);
    EXPECT_EQ(merged.winner[1], c.winner2);
  }
}

// The protocol is part of the case because the same judgement follows different rules: sACN looks
// at priorities, Art-Net at how many sources are live.
struct StateCase {
  const char* name;
  Protocol protocol;
  std::vector<SourceView> sources;
  UniverseState state;
};

TEST(JudgeUniverseTest, OkConflictBackedUpAndLost) {
  // For sACN a conflict needs two live sources tied at the top on some channel. A tie at 100
  // beneath a source at 150 is therefore backed up, and 100/0 beside 0/100 is fine because no
  // channel has two senders. With 120/0 beside 120/100, channel 1 alone is tied, and that is
  // enough. Two live Art-Net sources conflict even when their levels are equal.
  const std::vector<StateCase> cases = {
      {"one sACN source", Protocol::kSacn, {Sacn(100, 1)}, UniverseState::kOk},
      {"two at the same priority",
       Protocol::kSacn,
       {Sacn(100, 1), Sacn(100, 2)},
       UniverseState::kConflict},
      {"one behind a higher one",
       Protocol::kSacn,
       {Sacn(150, 1), Sacn(100, 2)},
       UniverseState::kBackedUp},
      {"two equal behind a higher one",
       Protocol::kSacn,
       {Sacn(150, 1), Sacn(100, 2), Sacn(100, 3)},
       UniverseState::kBackedUp},
      {"equal priorities on channels apart",
       Protocol::kSacn,
       {WithAddressPriority(Sacn(100, 1), 100, 0), WithAddressPriority(Sacn(100, 2), 0, 100)},
       UniverseState::kOk},
      {"per-address priority ties on one channel",
       Protocol::kSacn,
       {WithAddressPriority(Sacn(100, 1), 120, 0), WithAddressPriority(Sacn(100, 2), 120, 100)},
       UniverseState::kConflict},
      {"a preview beside a live one",
       Protocol::kSacn,
       {Previewing(Sacn(100, 1)), Sacn(100, 2)},
       UniverseState::kOk},
      {"the other lost",
       Protocol::kSacn,
       {WithState(Sacn(100, 1), SourceState::kLost), Sacn(100, 2)},
       UniverseState::kOk},
      {"every source stopped",
       Protocol::kSacn,
       {WithState(Sacn(100, 1), SourceState::kLost),
        WithState(Sacn(100, 2), SourceState::kTerminated)},
       UniverseState::kLost},
      {"one Art-Net source", Protocol::kArtNet, {ArtNet({1})}, UniverseState::kOk},
      {"two Art-Net sources",
       Protocol::kArtNet,
       {ArtNet({1}), ArtNet({1})},
       UniverseState::kConflict},
      {"the second Art-Net source lost",
       Protocol::kArtNet,
       {ArtNet({1}), WithState(ArtNet({1}), SourceState::kLost)},
       UniverseState::kOk},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One state comes out for the whole universe, even where its channels differ among themselves.
    EXPECT_EQ(JudgeUniverse(c.protocol, c.sources), c.state);
  }
}

}  // namespace
}  // namespace varnok::monitor
