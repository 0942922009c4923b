// The monitor's model on a clock the tests move: the sequence rule, loss and
// termination, preview, per-address priority, malformed datagrams, rates,
// discovery and the filter.
#include "monitor/dmx_monitor.h"

#include <gtest/gtest.h>

#include "sacn_sender.h"

namespace varnok::monitor {
namespace {

using namespace std::chrono_literals;
using testing::ArtDmx;
using testing::CidOf;
using testing::SacnSource;

// An endpoint is an address with a port. Both count when Art-Net senders are told apart, which
// later tests use by changing the port alone.
const Endpoint kDesk{0x0A000001, 5568};    // 10.0.0.1
const Endpoint kBackup{0x0A000002, 5568};  // 10.0.0.2
const Endpoint kNode{0x0A000003, 6454};    // 10.0.0.3

// Feeds datagrams to a monitor at a time the test controls. The two feeders stamp a datagram with
// the current time without moving it, so packets sent in a row arrive at the same instant; Pass
// moves the time and lets the monitor act on it. GoogleTest builds a new fixture for each test, so
// no source is carried over.
class MonitorTest : public ::testing::Test {
 protected:
  void Sacn(const Endpoint& from, const Bytes& bytes) { monitor_.OnSacn({from, bytes}, now_); }
  void ArtNet(const Endpoint& from, const Bytes& bytes) { monitor_.OnArtNet({from, bytes}, now_); }
  void Pass(Clock::duration time) {
    // Advance before calling OnTime, or the monitor would judge timeouts at the old time.
    now_ += time;
    monitor_.OnTime(now_);
  }
  // Gives the universe's one source, or records a failure and gives an empty view. The ASSERT
  // macros can't be used here, because they return without a value and this method returns one.
  SourceView OnlySource(Protocol protocol, std::uint16_t number) {
    const auto universe = monitor_.Universe(protocol, number);
    EXPECT_TRUE(universe);
    // EXPECT_TRUE doesn't stop the method, so the missing universe has to be caught again before
    // it is used.
    if (!universe || universe->sources.size() != 1) {
      ADD_FAILURE() << "not one source";
      return {};
    }
    return universe->sources[0];
  }

  DmxMonitor monitor_;
  // Starts an hour after the clock's zero, which leaves room for reckoning back from now, as a
  // window over the last second does.
  Clock::time_point now_ = Clock::time_point{} + 1h;
};

// `packets` counts the accepted ones and `errors` the breaks in numbering. A jump forward raises
// both, since the packet after the gap is still accepted.
struct SequenceCase {
  const char* name;
  std::vector<std::uint8_t> sequences;  // each packet's level of channel 1 is its number
  std::uint8_t shown;                   // channel 1 afterwards
  std::uint64_t packets;                // believed
  std::uint64_t errors;
};

TEST_F(MonitorTest, DiscardsPacketsUpToTwentyBehindAndCountsThem) {
  // The step from the last number is taken as a signed byte. From 30 to 11 is -19, so the packet
  // is discarded; from 30 to 10 is -20, which is taken as a restart. From 0 to 255 is -1 and
  // discarded, while 255 to 0 is +1 and in order. The jump from 1 to 5 counts as one error, not as
  // one for each missing packet.
  const std::vector<SequenceCase> cases = {
      {"in order", {1, 2, 3}, 3, 3, 0},
      {"the same number again", {7, 7}, 7, 1, 1},
      {"one behind", {8, 7}, 8, 1, 1},
      {"nineteen behind", {30, 11}, 30, 1, 1},
      {"twenty behind starts again", {30, 10}, 10, 2, 0},
      {"wraps past 255", {254, 255, 0, 1}, 1, 4, 0},
      {"one behind across the wrap", {0, 255}, 0, 1, 1},
      {"a jump forward: packets lost", {1, 5, 6}, 6, 3, 1},
  };
  // Each case gets a universe of its own, so the last number of one case doesn't affect the first
  // packet of the next.
  std::uint16_t universe = 1;
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    SacnSource source;
    for (const std::uint8_t sequence : c.sequences) {
      source.sequence = sequence;
      // The level equals the sequence number, so the level shown afterwards tells which packet was
      // accepted last.
      Sacn(kDesk, source.Packet(universe, {sequence}));
    }
    const SourceView view = OnlySource(Protocol::kSacn, universe);
    EXPECT_EQ(view.levels[0], c.shown);
    EXPECT_EQ(view.packets, c.packets);
    EXPECT_EQ(view.sequenceErrors, c.errors);
    ++universe;
  }
}

TEST_F(MonitorTest, ASourceIsLostAfterTwoAndAHalfSecondsWithoutData) {
  SacnSource source;
  Sacn(kDesk, source.Packet(1, {50}));
  // OnTime returns when the monitor next has something to do, here the moment at which this source
  // would be lost.
  EXPECT_EQ(monitor_.OnTime(now_), now_ + kNetworkDataLoss);
  // 2499 ms is the last millisecond at which the source is live; the next step reaches 2500 ms
  // exactly, and that already counts as lost.
  Pass(2499ms);
  EXPECT_EQ(OnlySource(Protocol::kSacn, 1).state, SourceState::kLive);
  EXPECT_EQ(monitor_.Universe(Protocol::kSacn, 1)->state, UniverseState::kOk);
  Pass(1ms);
  EXPECT_EQ(OnlySource(Protocol::kSacn, 1).state, SourceState::kLost);
  EXPECT_EQ(monitor_.Universe(Protocol::kSacn, 1)->state, UniverseState::kLost);
  // The lost source can still be looked up, but it no longer wins any channel.
  EXPECT_EQ(monitor_.Merged(Protocol::kSacn, 1).winner[0], -1);
  // It comes back with its next packet, whatever its number.
  source.sequence = 3;
  Sacn(kDesk, source.Packet(1, {60}));
  EXPECT_EQ(OnlySource(Protocol::kSacn, 1).state, SourceState::kLive);
  EXPECT_EQ(monitor_.Merged(Protocol::kSacn, 1).levels[0], 60);
}

TEST_F(MonitorTest, StreamTerminatedEndsASourceAtOnceWithoutTakingItsLevels) {
  // Different ids give different CIDs, which makes these two sources. Priority 150 over 100 makes
  // the universe backed up rather than in conflict.
  SacnSource main{.id = 1, .priority = 150};
  SacnSource backup{.id = 2, .priority = 100};
  Sacn(kDesk, main.Packet(1, {200}));
  Sacn(kBackup, backup.Packet(1, {20}));
  EXPECT_EQ(monitor_.Universe(Protocol::kSacn, 1)->state, UniverseState::kBackedUp);
  EXPECT_EQ(monitor_.Merged(Protocol::kSacn, 1).levels[0], 200);

  // The last packet carries 255 on purpose: the source must end without that level being taken
  // over. No time passes before the checks, so the backup has to step in at once.
  Sacn(kDesk, main.Packet(1, {255}, sacn::kOptionStreamTerminated));
  const auto universe = monitor_.Universe(Protocol::kSacn, 1);
  EXPECT_EQ(universe->sources[0].state, SourceState::kTerminated);
  EXPECT_EQ(universe->sources[0].levels[0], 200);
  EXPECT_EQ(universe->state, UniverseState::kOk);
  const MergedLevels merged = monitor_.Merged(Protocol::kSacn, 1);
  EXPECT_EQ(merged.levels[0], 20);
  // The ended source keeps its place in the list, so the backup is still index 1.
  EXPECT_EQ(merged.winner[0], 1);
}

TEST_F(MonitorTest, PreviewDataIsShownButNotMerged) {
  // The preview has the higher priority, so it would win with 90 if it were merged by mistake.
  SacnSource preview{.id = 1, .priority = 200};
  SacnSource live{.id = 2, .priority = 100};
  Sacn(kDesk, preview.Packet(1, {90}, sacn::kOptionPreview));
  Sacn(kBackup, live.Packet(1, {10}));
  const auto universe = monitor_.Universe(Protocol::kSacn, 1);
  EXPECT_TRUE(universe->sources[0].preview);
  EXPECT_EQ(universe->sources[0].levels[0], 90);
  // A preview doesn't count as a rival, so the state is neither backed up nor in conflict.
  EXPECT_EQ(universe->state, UniverseState::kOk);
  EXPECT_EQ(monitor_.Merged(Protocol::kSacn, 1).levels[0], 10);
}

TEST_F(MonitorTest, PerAddressPrioritySplitsTheUniverseUntilItGoesStale) {
  SacnSource a{.id = 1, .priority = 100};
  SacnSource b{.id = 2, .priority = 100};
  // a sends channel 1 only, at 150; b sends both at its universe priority.
  Sacn(kDesk, a.Packet(1, {150, 0}, 0, sacn::kStartCodeAddressPriority));
  // The priorities arrived first, so these levels are merged with them from the start.
  Sacn(kDesk, a.Packet(1, {11, 11}));
  Sacn(kBackup, b.Packet(1, {22, 22}));
  MergedLevels merged = monitor_.Merged(Protocol::kSacn, 1);
  // On channel 1 a's 150 beats b's 100. On channel 2 a's 0 means it isn't sending, so b's 22 is
  // used although a transmits 11 there.
  EXPECT_EQ(merged.levels[0], 11);
  EXPECT_EQ(merged.levels[1], 22);
  EXPECT_EQ(monitor_.Universe(Protocol::kSacn, 1)->state, UniverseState::kBackedUp);
  // One packet of priorities and one of levels: both kinds count.
  EXPECT_EQ(monitor_.Universe(Protocol::kSacn, 1)->sources[0].packets, 2u);

  // Levels keep coming, per-address priority does not: a falls back to its
  // universe priority and ties with b.
  for (int i = 0; i < 3; ++i) {
    // Three steps of one second make the priorities 3 s old, while each gap between level packets
    // stays below the 2.5 s after which a source is lost. So the priorities expire and both
    // sources stay live.
    Pass(1s);
    Sacn(kDesk, a.Packet(1, {11, 11}));
    Sacn(kBackup, b.Packet(1, {22, 22}));
  }
  EXPECT_FALSE(monitor_.Universe(Protocol::kSacn, 1)->sources[0].addressPriority);
  merged = monitor_.Merged(Protocol::kSacn, 1);
  // Both are now at priority 100, so the higher level wins: 22 over 11.
  EXPECT_EQ(merged.levels[0], 22);
  EXPECT_EQ(monitor_.Universe(Protocol::kSacn, 1)->state, UniverseState::kConflict);
  EXPECT_TRUE(monitor_.SawConflict());
}

TEST_F(MonitorTest, MalformedDatagramsCountForTheirSourceAndNeverShowAsLevels) {
  SacnSource source;
  // A good packet goes first, so that a 99 from one of the bad ones would show as a change from
  // 40.
  Sacn(kDesk, source.Packet(1, {40}));
  Bytes badDmp = source.Packet(1, {99});
  // This byte comes after the CID and the universe number, so the broken packet can still be
  // charged to its source.
  badDmp[117] = 0x01;  // DMP vector
  Sacn(kDesk, badDmp);
  Bytes cut = source.Packet(1, {99, 99});
  cut.pop_back();  // its counts no longer fit
  Sacn(kDesk, cut);
  SourceView view = OnlySource(Protocol::kSacn, 1);
  // Malformed datagrams have their own counter and leave the packet count at one.
  EXPECT_EQ(view.malformed, 2u);
  EXPECT_EQ(view.packets, 1u);
  EXPECT_EQ(view.levels[0], 40);

  // A sender heard only through malformed packets is a source without levels.
  SacnSource stranger{.id = 9};
  Bytes strange = stranger.Packet(2, {77});
  strange[118] = 0;  // address and data type
  Sacn(kBackup, strange);
  view = OnlySource(Protocol::kSacn, 2);
  // The CID is read although the part with the levels is unusable.
  EXPECT_EQ(view.cid, CidOf(9));
  EXPECT_EQ(view.malformed, 1u);
  EXPECT_FALSE(view.hasLevels);
  EXPECT_EQ(view.levels[0], 0);
  // Without levels the source can't win a channel, and a universe with no other source counts as
  // lost.
  EXPECT_EQ(monitor_.Merged(Protocol::kSacn, 2).winner[0], -1);
  EXPECT_EQ(monitor_.Universe(Protocol::kSacn, 2)->state, UniverseState::kLost);

  // Art-Net: a length past what arrived.
  ArtNet(kNode, ArtDmx(5, {1, 2, 3}));
  Bytes longer = ArtDmx(5, {8, 8, 8});
  // Byte 17 is the low byte of the length in the ArtDmx header, so the packet now claims four
  // channels.
  longer[17] = 4;
  ArtNet(kNode, longer);
  view = OnlySource(Protocol::kArtNet, 5);
  EXPECT_EQ(view.malformed, 1u);
  // The level comes from the first packet; the 8 of the broken one was not taken.
  EXPECT_EQ(view.levels[0], 1);

  // Too short to name a universe: kept against the sender.
  Bytes stub = ArtDmx(5, {});
  // The universe number takes up bytes 14 and 15 of the header, so 15 bytes cut it in half and no
  // universe can be named.
  stub.resize(15);
  ArtNet(kNode, stub);
  const auto unattributed = monitor_.Unattributed();
  ASSERT_EQ(unattributed.size(), 1u);
  EXPECT_EQ(unattributed[0].address, kNode);
  EXPECT_EQ(unattributed[0].count, 1u);
  // The reason gives the size received and the size of a full header.
  EXPECT_EQ(unattributed[0].lastReason, "15 < 18 bytes");
  EXPECT_FALSE(monitor_.SawConflict());
}

TEST_F(MonitorTest, ArtNetMergesHighestLevelsAndTwoSendersAreAConflict) {
  // The last two arguments are the sequence number and the physical port. The universe number has
  // two different non-zero bytes, so swapping them would name another universe.
  ArtNet(kNode, ArtDmx(0x0105, {10, 200}, 1, 2));
  const SourceView view = OnlySource(Protocol::kArtNet, 0x0105);
  EXPECT_EQ(view.physical, 2);
  EXPECT_EQ(view.slotCount, 2);
  EXPECT_EQ(monitor_.Universe(Protocol::kArtNet, 0x0105)->state, UniverseState::kOk);
  EXPECT_FALSE(monitor_.SawConflict());

  ArtNet(kDesk, ArtDmx(0x0105, {50, 100}));
  // Channel 1 goes to the second sender, 50 over 10, and channel 2 to the first, 200 over 100.
  // Both send two channels, so the third has no winner.
  const MergedLevels merged = monitor_.Merged(Protocol::kArtNet, 0x0105);
  EXPECT_EQ(merged.levels[0], 50);
  EXPECT_EQ(merged.winner[0], 1);
  EXPECT_EQ(merged.levels[1], 200);
  EXPECT_EQ(merged.winner[1], 0);
  EXPECT_EQ(merged.winner[2], -1);
  EXPECT_EQ(monitor_.Universe(Protocol::kArtNet, 0x0105)->state, UniverseState::kConflict);
  EXPECT_TRUE(monitor_.SawConflict());

  // The second stops; the conflict ends, the record of it stays.
  for (int i = 0; i < 3; ++i) {
    Pass(1s);
    // The numbers 2, 3 and 4 follow on from the first packet's 1. kDesk stays silent for 3 s in
    // the meantime and is lost.
    ArtNet(kNode, ArtDmx(0x0105, {10, 200}, static_cast<std::uint8_t>(2 + i)));
  }
  EXPECT_EQ(monitor_.Universe(Protocol::kArtNet, 0x0105)->state, UniverseState::kOk);
  // The current state goes back to normal, but SawConflict keeps what happened during the run.
  EXPECT_TRUE(monitor_.SawConflict());
}

TEST_F(MonitorTest, ArtNetSequenceErrorsOnlyWhenTheSenderNumbers) {
  // A sequence number of 0 means the sender doesn't number its packets, so repeated zeros are no
  // error and 255 is followed by 1. The other rows show a gap, a step back and a repeat, each
  // counting once.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::uint64_t>> cases = {
      {{1, 2, 3}, 0}, {{0, 0, 0}, 0}, {{254, 255, 1}, 0}, {{1, 3}, 1}, {{5, 4}, 1}, {{9, 9}, 1},
  };
  // Universe 0 is valid in Art-Net, unlike in sACN. Each row again gets a universe to itself.
  std::uint16_t universe = 0;
  for (const auto& [sequences, errors] : cases) {
    SCOPED_TRACE(universe);
    for (const std::uint8_t sequence : sequences) ArtNet(kNode, ArtDmx(universe, {1}, sequence));
    EXPECT_EQ(OnlySource(Protocol::kArtNet, universe).sequenceErrors, errors);
    ++universe;
  }
}

// An ArtPollReply from `from` with this short name, naming `reported` as
// its address.
Bytes PollReply(Ipv4 reported, const std::string& shortName) {
  // The reported address goes into the reply's content and is independent of the endpoint it is
  // sent from, which lets a case make the two disagree.
  ArtPollReplyContent content;
  content.address = reported;
  content.shortName = shortName;
  return BuildArtPollReply(content);
}

// The expected names are for the two senders whose data each case feeds in; an empty name means
// that no usable reply came from that address.
struct NamingCase {
  const char* name;
  std::vector<std::pair<Endpoint, Bytes>> replies;
  bool repliesFirst;      // before the data, else after it
  std::string nodeName;   // kNode's source afterwards
  std::string otherName;  // kDesk's source afterwards
};

TEST_F(MonitorTest, AnArtPollReplyNamesTheArtNetSourcesAtTheAddressItCameFrom) {
  Bytes truncated = PollReply(kNode.address, "Truncated");
  // The short name lies well before the cut and is still complete, so a name left unchanged shows
  // that the reply was refused as a whole.
  truncated.resize(186);  // SwIn[0] is byte 186
  // Same address with another port: names are matched by address alone.
  const Endpoint nodeOtherPort{kNode.address, 50000};
  const std::vector<NamingCase> cases = {
      {"no reply: no name", {}, true, "", ""},
      {"a reply from the node",
       {{kNode, PollReply(kNode.address, "Dimmers A")}},
       true,
       "Dimmers A",
       ""},
      {"a reply after the data",
       {{kNode, PollReply(kNode.address, "Dimmers A")}},
       false,
       "Dimmers A",
       ""},
      {"a reply from another port of its address",
       {{nodeOtherPort, PollReply(kNode.address, "Dimmers A")}},
       true,
       "Dimmers A",
       ""},
      {"a reply naming another address names its sender only",
       {{kDesk, PollReply(kNode.address, "Forger")}},
       true,
       "",
       "Forger"},
      {"a later reply renames",
       {{kNode, PollReply(kNode.address, "Old")}, {kNode, PollReply(kNode.address, "New")}},
       true,
       "New",
       ""},
      {"a reply too short to parse changes nothing",
       {{kNode, PollReply(kNode.address, "Dimmers A")}, {kNode, truncated}},
       true,
       "Dimmers A",
       ""},
      {"a reply too short alone names nothing", {{kNode, truncated}}, true, "", ""},
  };
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own monitor, because the fixture's would remember names learnt in an
    // earlier case.
    DmxMonitor monitor;
    const auto replies = [&] {
      for (const auto& [from, bytes] : c.replies) monitor.OnArtNet({from, bytes}, now_);
    };
    if (c.repliesFirst) replies();
    // The node's data goes first, which makes it source 0 and kDesk source 1.
    monitor.OnArtNet({kNode, ArtDmx(9, {1})}, now_);
    monitor.OnArtNet({kDesk, ArtDmx(9, {2})}, now_);
    if (!c.repliesFirst) replies();
    const auto universe = monitor.Universe(Protocol::kArtNet, 9);
    ASSERT_TRUE(universe);
    ASSERT_EQ(universe->sources.size(), 2u);
    EXPECT_EQ(universe->sources[0].name, c.nodeName);
    EXPECT_EQ(universe->sources[1].name, c.otherName);
    // A reply that is too short isn't listed here, unlike an ArtDmx packet too short to name its
    // universe.
    EXPECT_EQ(monitor.Unattributed().size(), 0u);
  }
}

TEST_F(MonitorTest, ANameIsALabelOnlyNeverTheSourcesIdentity) {
  // The name arrives before any data and has to be kept until a source at that address appears.
  ArtNet(kNode, PollReply(kNode.address, "Dimmers A"));
  EXPECT_TRUE(monitor_.Universes().empty());  // a reply carries no levels
  EXPECT_FALSE(monitor_.HeardData());
  // Two senders on one address, each named by it, are still two sources.
  ArtNet(kNode, ArtDmx(4, {10}));
  // The port differs and the address doesn't, which is enough for a second source.
  ArtNet({kNode.address, 50000}, ArtDmx(4, {20}));
  const auto universe = monitor_.Universe(Protocol::kArtNet, 4);
  ASSERT_TRUE(universe);
  ASSERT_EQ(universe->sources.size(), 2u);
  EXPECT_EQ(universe->sources[0].name, "Dimmers A");
  EXPECT_EQ(universe->sources[1].name, "Dimmers A");
  // The shared name doesn't soften the judgement: two live Art-Net senders are a conflict.
  EXPECT_EQ(universe->state, UniverseState::kConflict);
  // An sACN source at that address keeps the name it sends.
  SacnSource source{.id = 3};
  // Same address and universe number, but sACN: it is kept apart from the Art-Net universe, and
  // the poll reply's name doesn't reach it.
  Sacn({kNode.address, 5568}, source.Packet(4, {1}));
  EXPECT_EQ(OnlySource(Protocol::kSacn, 4).name, "Source 3");
}

TEST_F(MonitorTest, RateIsThePacketsOfTheLastSecond) {
  SacnSource source;
  // Packets go out at 0, 22 and so on up to 946 ms, and the clock ends at 968 ms, so all 44 fall
  // within one second.
  for (int i = 0; i < 44; ++i) {
    Sacn(kDesk, source.Packet(1, {1}));
    Pass(22ms);
  }
  EXPECT_EQ(OnlySource(Protocol::kSacn, 1).rate, 44);
  Pass(500ms);  // the packets sent from 484 ms on are in the last second
  // At 1468 ms the window reaches back to 468 ms. Packets 22 to 43, counted from 0, were sent at
  // 484 ms or later, which makes 22.
  EXPECT_EQ(OnlySource(Protocol::kSacn, 1).rate, 22);
  // The total isn't tied to the window and stays at 44.
  EXPECT_EQ(monitor_.Universe(Protocol::kSacn, 1)->packets, 44u);
}

TEST_F(MonitorTest, DiscoveryListsTheUniversesOfEachSourceOverItsPages) {
  // The universes are given out of order to show that the result is sorted, and lastPage 1
  // announces two pages.
  sacn::SacnDiscovery page0{
      .cid = CidOf(4), .sourceName = "Desk", .page = 0, .lastPage = 1, .universes = {3, 1}};
  // Copying keeps the CID and lastPage the same, so the second page is joined to the first instead
  // of being listed as another source.
  sacn::SacnDiscovery page1 = page0;
  page1.page = 1;
  page1.universes = {700};
  Sacn(kDesk, sacn::BuildSacnDiscovery(page0));
  Sacn(kDesk, sacn::BuildSacnDiscovery(page1));
  auto discovered = monitor_.Discovered();
  ASSERT_EQ(discovered.size(), 1u);
  EXPECT_EQ(discovered[0].name, "Desk");
  EXPECT_EQ(discovered[0].address, kDesk);
  // Both pages end up in one sorted list.
  EXPECT_EQ(discovered[0].universes, (std::vector<std::uint16_t>{1, 3, 700}));
  // A new round starts from page 0.
  page0.universes = {2};
  page0.lastPage = 0;
  Sacn(kDesk, sacn::BuildSacnDiscovery(page0));
  // The new page 0 replaces the whole earlier list, including universe 700 from the old second
  // page.
  EXPECT_EQ(monitor_.Discovered()[0].universes, (std::vector<std::uint16_t>{2}));
  EXPECT_TRUE(monitor_.Universes().empty());  // discovery carries no levels
}

TEST_F(MonitorTest, TheFilterKeepsOnlyTheUniversesAndProtocolAsked) {
  // Set before any data arrives. Of the three packets below, the first fails on its number and the
  // Art-Net one on its protocol.
  monitor_.SetFilter({.protocol = Protocol::kSacn, .universes = {2}});
  SacnSource source;
  Sacn(kDesk, source.Packet(1, {1}));
  Sacn(kDesk, source.Packet(2, {2}));
  ArtNet(kNode, ArtDmx(2, {3}));
  const auto universes = monitor_.Universes();
  ASSERT_EQ(universes.size(), 1u);
  EXPECT_EQ(universes[0].protocol, Protocol::kSacn);
  EXPECT_EQ(universes[0].number, 2);

  monitor_.SetFilter({});
  // The Art-Net packet is sent again, so the count of two doesn't depend on what became of the one
  // sent under the old filter.
  ArtNet(kNode, ArtDmx(2, {3}));
  EXPECT_EQ(monitor_.Universes().size(), 2u);
  // A new filter also applies to universes already heard, and an empty list stands for all
  // numbers: the sACN universe goes and the Art-Net one stays.
  monitor_.SetFilter({.protocol = Protocol::kArtNet, .universes = {}});
  EXPECT_EQ(monitor_.Universes().size(), 1u);
  // Changing the filter doesn't reset the fact that data was heard.
  EXPECT_TRUE(monitor_.HeardData());
}

}  // namespace
}  // namespace varnok::monitor
