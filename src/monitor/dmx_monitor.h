// What is on the wire: every universe that carries Art-Net or sACN data,
// every source of each, their states and levels, and the levels a receiver
// would make of them. No socket and no clock of its own: it is told what
// arrived on which port (OnArtNet, OnSacn) and what time it is (OnTime,
// which answers with the next moment a state can change), and it is read
// through plain structs (Universes, Universe, Merged). Every datagram is
// checked before it is believed: one that is refused counts as malformed
// for its source and is never shown as levels.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/endpoint.h"
#include "rig/core/engine_clock.h"
#include "rig/core/exchange_core.h"

namespace varnok::monitor {

using rig::Clock;

enum class Protocol { kArtNet, kSacn };

// ok: every live source agrees (one source, or the others backed up);
// conflict: two sACN sources share the highest priority, or two Art-Net
// sources send to one port-address; backed up: a lower-priority sACN source
// waits behind a higher one (normal); lost: no source is live any more.
enum class UniverseState { kOk, kConflict, kBackedUp, kLost };

// lost: no data for the network data loss time; terminated: it said
// Stream_Terminated.
enum class SourceState { kLive, kLost, kTerminated };

using Levels = std::array<std::uint8_t, 512>;
using Cid = std::array<std::uint8_t, 16>;

// A source without data for this long is lost (E1.31's network data loss
// time; Art-Net sources are judged the same way). Per-address priority not
// repeated for this long no longer counts.
inline constexpr std::chrono::milliseconds kNetworkDataLoss{2500};

struct SourceView {
  Endpoint address;        // where its datagrams came from
  std::optional<Cid> cid;  // sACN only
  // sACN's source name; Art-Net: the short name of the node at its address,
  // when an ArtPollReply from that address gave one. A label only: sources
  // are told apart by address.
  std::string name;
  std::optional<std::uint8_t> priority;  // sACN only: the universe priority it sends
  std::uint64_t packets = 0;             // data packets believed (preview included)
  double rate = 0;                       // data packets per second, over the last second
  // sACN: packets out of order (discarded) and jumps forward (packets
  // lost); Art-Net, when it numbers its packets: any number but the next.
  std::uint64_t sequenceErrors = 0;
  std::uint64_t malformed = 0;  // refused datagrams attributed to it
  SourceState state = SourceState::kLive;
  bool hasLevels = false;       // false while only malformed datagrams came
  bool preview = false;         // sACN Preview_Data: shown, never merged
  std::uint8_t startCode = 0;   // of the last levels believed
  std::uint16_t slotCount = 0;  // levels the last data packet carried (up to 512)
  Levels levels{};              // slots past `slotCount` are 0
  // sACN per-address priority (start code 0xDD), when it sends it and it
  // has not gone stale; 0 at an address means "not sourced here".
  std::optional<Levels> addressPriority;
  std::uint8_t sequence = 0;  // the last sequence number (Art-Net: 0 = off)
  std::uint8_t physical = 0;  // Art-Net's Physical field
  Clock::time_point lastSeen{};
};

struct UniverseView {
  Protocol protocol = Protocol::kArtNet;
  std::uint16_t number = 0;  // sACN 1-63999; Art-Net the 15-bit port-address
  UniverseState state = UniverseState::kOk;
  std::vector<SourceView> sources;  // in the order they were first heard
  std::uint64_t packets = 0;        // sum over its sources
  double rate = 0;
  std::uint64_t sequenceErrors = 0;
  std::uint64_t malformed = 0;
  Clock::time_point lastSeen{};
};

// The levels a receiver would output: sACN's priority merge (highest
// priority wins, highest level among equals, per-address priority where
// sent), Art-Net's highest level of the live sources.
struct MergedLevels {
  Levels levels{};
  // Per channel, the index into the universe's `sources` of the source that
  // wins it; -1 where no live source sends it.
  std::array<int, 512> winner{};
};

// What one source's E1.31-2016 universe discovery says it sends.
struct DiscoveredSource {
  Cid cid{};
  std::string name;
  Endpoint address;
  std::vector<std::uint16_t> universes;  // sorted
  Clock::time_point lastSeen{};
};

// A refused datagram whose sender names no source the monitor knows.
struct UnattributedMalformed {
  Protocol protocol = Protocol::kArtNet;
  Endpoint address;
  std::uint64_t count = 0;
  std::string lastReason;
};

struct MonitorFilter {
  std::optional<Protocol> protocol;      // nothing: both
  std::vector<std::uint16_t> universes;  // empty: every universe
};

// The words the JSON and the tables use: "artnet", "sacn"; "ok",
// "conflict", "backed-up", "lost"; "live", "lost", "terminated".
const char* ProtocolWord(Protocol protocol);
const char* UniverseStateWord(UniverseState state);
const char* SourceStateWord(SourceState state);
// A CID as a UUID: "0123abcd-...".
std::string CidText(const Cid& cid);

class DmxMonitor {
 public:
  explicit DmxMonitor(MonitorFilter filter = {}) : filter_(std::move(filter)) {}

  // A datagram from the Art-Net port: ArtDmx is data; an ArtPollReply names
  // the Art-Net sources at the address it came from (not the one it reports,
  // which could be another's); other OpCodes are no data and no fault.
  void OnArtNet(const rig::Arrival& arrival, Clock::time_point now);
  // A datagram from the sACN port: data, or universe discovery.
  void OnSacn(const rig::Arrival& arrival, Clock::time_point now);
  // Sources lost and forgotten, rates brought up to date; the next moment a
  // state can change, if any.
  std::optional<Clock::time_point> OnTime(Clock::time_point now);

  // Every universe heard, Art-Net first, each by number.
  std::vector<UniverseView> Universes() const;
  std::optional<UniverseView> Universe(Protocol protocol, std::uint16_t number) const;
  MergedLevels Merged(Protocol protocol, std::uint16_t number) const;
  std::vector<DiscoveredSource> Discovered() const;
  std::vector<UnattributedMalformed> Unattributed() const;

  // Since the start: some datagram was believed, some universe was ever in
  // conflict.
  bool HeardData() const { return heardData_; }
  bool SawConflict() const { return sawConflict_; }

  const MonitorFilter& filter() const { return filter_; }
  // From now on; universes no longer watched are forgotten.
  void SetFilter(MonitorFilter filter);

 private:
  struct Key {
    Protocol protocol;
    std::uint16_t number;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  struct SourceRecord {
    SourceView view;
    std::deque<Clock::time_point> recent;  // believed packets of the last second
    Clock::time_point addressPriorityAt{};
  };
  struct UniverseRecord {
    std::vector<SourceRecord> sources;
    UniverseState state = UniverseState::kOk;
  };

  bool Watched(Protocol protocol, std::uint16_t number) const;
  UniverseRecord& UniverseOf(Protocol protocol, std::uint16_t number);
  void Judge(Key key, UniverseRecord& universe);
  void CountMalformed(Protocol protocol, const Endpoint& from, std::optional<std::uint16_t> number,
                      const std::optional<Cid>& cid, const std::string& reason,
                      Clock::time_point now);
  void CountPacket(SourceRecord& source, Clock::time_point now);
  UniverseView ViewOf(Key key, const UniverseRecord& universe) const;

  MonitorFilter filter_;
  std::map<Key, UniverseRecord> universes_;
  std::map<Cid, DiscoveredSource> discovered_;
  std::map<std::pair<Protocol, Endpoint>, UnattributedMalformed> unattributed_;
  // Short names from ArtPollReplies, by the address they came from.
  std::map<Ipv4, std::string> artNetNames_;
  // No source can be lost before this; OnTime looks at them only then.
  std::optional<Clock::time_point> earliestLoss_;
  Clock::time_point now_{};
  bool heardData_ = false;
  bool sawConflict_ = false;
};

}  // namespace varnok::monitor
