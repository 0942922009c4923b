/*
 * Turns arriving datagrams into per-universe records of sources and answers queries from them.
 * OnArtNet and OnSacn parse a datagram, find or add its source, update the view and pass it to
 * CountPacket; what fails to parse goes to CountMalformed. Judge recomputes the stored universe
 * state when something it depends on has changed, not on each packet. OnTime ages the records and
 * shares earliestLoss_ with CountPacket, so the caller has to keep calling it for sources to
 * become lost. The read methods build copies through ViewOf, with rates measured against now_.
 */
#include "monitor/dmx_monitor.h"

#include <algorithm>

#include "artnet/artnet_frames.h"
#include "monitor/dmx_merge.h"
#include "sacn/sacn_frames.h"

namespace varnok::monitor {
namespace {

// One second long, so the number of packets inside it is already the rate per second.
constexpr std::chrono::seconds kRateWindow{1};
// E1.31's rule for packets out of order: one up to this far behind the last
// (or the same number again) is discarded.
constexpr int kSequenceWindow = 20;

bool SameSacnSource(const SourceView& view, const Cid& cid) { return view.cid == cid; }

}  // namespace

// Universes that stay watched keep their sources and counters. The discovery list and the
// unattributed counts are not touched.
void DmxMonitor::SetFilter(MonitorFilter filter) {
  filter_ = std::move(filter);
  std::erase_if(universes_, [this](const auto& entry) {
    return !Watched(entry.first.protocol, entry.first.number);
  });
}

bool DmxMonitor::Watched(Protocol protocol, std::uint16_t number) const {
  if (filter_.protocol && *filter_.protocol != protocol) return false;
  return filter_.universes.empty() || std::find(filter_.universes.begin(), filter_.universes.end(),
                                                number) != filter_.universes.end();
}

// Creates the record when there is none, so callers test Watched first; otherwise an unwatched
// universe would appear in the results.
DmxMonitor::UniverseRecord& DmxMonitor::UniverseOf(Protocol protocol, std::uint16_t number) {
  return universes_[Key{protocol, number}];
}

void DmxMonitor::CountPacket(SourceRecord& source, Clock::time_point now) {
  SourceView& view = source.view;
  ++view.packets;
  view.lastSeen = now;
  source.recent.push_back(now);
  // Trimming on arrival bounds the queue while packets come. ViewOf filters by time again, because
  // a silent source is not trimmed.
  while (!source.recent.empty() && source.recent.front() <= now - kRateWindow)
    source.recent.pop_front();
  heardData_ = true;
  const Clock::time_point loss = now + kNetworkDataLoss;
  // An earlier deadline is kept, since a packet can only move its own source's loss later. The
  // value may therefore be too early: packets at 0 s and 2 s leave it at 2.5 s, and OnTime then
  // finds the real loss at 4.5 s.
  if (!earliestLoss_) earliestLoss_ = loss;
}

// The verdict depends on state, slot count, priorities and preview, not on level values, so
// callers skip it when just the levels moved. sawConflict_ is set here and stays set after the
// conflict ends.
void DmxMonitor::Judge(Key key, UniverseRecord& universe) {
  std::vector<SourceView> views;
  views.reserve(universe.sources.size());
  for (const SourceRecord& source : universe.sources) views.push_back(source.view);
  universe.state = JudgeUniverse(key.protocol, views);
  if (universe.state == UniverseState::kConflict) sawConflict_ = true;
}

// A datagram with a watched universe number is charged to a source there, matched by CID for sACN
// and by address for Art-Net. Without a number it is counted per protocol and sender instead.
void DmxMonitor::CountMalformed(Protocol protocol, const Endpoint& from,
                                std::optional<std::uint16_t> number, const std::optional<Cid>& cid,
                                const std::string& reason, Clock::time_point now) {
  if (number && Watched(protocol, *number)) {
    UniverseRecord& universe = UniverseOf(protocol, *number);
    auto it = std::find_if(
        universe.sources.begin(), universe.sources.end(), [&](const SourceRecord& source) {
          return protocol == Protocol::kSacn ? (cid && SameSacnSource(source.view, *cid))
                                             : source.view.address == from;
        });
    if (it == universe.sources.end()) {
      // Known by its bytes, never by its levels: a source without any.
      SourceRecord source;
      source.view.address = from;
      source.view.cid = protocol == Protocol::kSacn ? cid : std::nullopt;
      source.view.lastSeen = now;
      universe.sources.push_back(source);
      ++universe.sources.back().view.malformed;
      // A new record starts as ok. Judging it here makes a universe known just from refused
      // datagrams lost, because its source has no levels.
      Judge(Key{protocol, *number}, universe);
      return;
    }
    ++it->view.malformed;
    return;
  }
  if (number) return;  // a universe not watched: neither data nor a fault of ours
  UnattributedMalformed& entry = unattributed_[{protocol, from}];
  entry.protocol = protocol;
  entry.address = from;
  ++entry.count;
  entry.lastReason = reason;
}

void DmxMonitor::OnArtNet(const rig::Arrival& arrival, Clock::time_point now) {
  now_ = std::max(now_, now);
  if (filter_.protocol && *filter_.protocol != Protocol::kArtNet) return;
  // Poll replies are handled before the universe filter, as they carry names and no levels. ViewOf
  // looks the names up when read, so a reply may come before or after the data it labels.
  const auto opCode = ArtNetOpCode(arrival.bytes);
  if (opCode && *opCode == artnet::kOpPollReply) {
    // A reply too short to parse names nothing and is no fault of a source.
    if (const auto reply = ParseArtPollReply(arrival.bytes))
      artNetNames_[arrival.from.address] = reply->shortName;
    return;
  }
  if (!opCode || *opCode != artnet::kOpDmx) return;
  const auto dmx = ParseArtDmx(arrival.bytes);
  if (!dmx) {
    std::optional<std::uint16_t> number;
    // The port-address sits at bytes 14 and 15, low byte first: 01 02 gives 0x0201, which is 513.
    // A refused packet long enough to hold it can still be charged to its universe.
    if (arrival.bytes.size() >= 16)
      number = static_cast<std::uint16_t>(arrival.bytes[14] | (arrival.bytes[15] << 8));
    CountMalformed(Protocol::kArtNet, arrival.from, number, std::nullopt,
                   dmx.rejection().Describe(), now);
    return;
  }
  if (!Watched(Protocol::kArtNet, dmx->universe)) return;
  const Key key{Protocol::kArtNet, dmx->universe};
  UniverseRecord& universe = UniverseOf(key.protocol, key.number);
  auto it = std::find_if(universe.sources.begin(), universe.sources.end(),
                         [&](const SourceRecord& s) { return s.view.address == arrival.from; });
  bool changed = false;
  if (it == universe.sources.end()) {
    SourceRecord source;
    source.view.address = arrival.from;
    universe.sources.push_back(source);
    // push_back may move the vector's storage, so the iterator is taken again.
    it = universe.sources.end() - 1;
    changed = true;
  }
  SourceView& view = it->view;
  // Sequence 0 means the sender does not number its packets. The count runs 1 to 255 and wraps to
  // 1, skipping 0. A wrong number is counted, but unlike in OnSacn the packet's levels are still
  // used.
  if (dmx->sequence != 0 && view.sequence != 0 && view.hasLevels) {
    const std::uint8_t next = view.sequence == 255 ? 1 : view.sequence + 1;
    if (dmx->sequence != next) ++view.sequenceErrors;
  }
  // Compared before the fields below are overwritten; afterwards the old and new values would be
  // the same.
  changed = changed || view.state != SourceState::kLive || !view.hasLevels ||
            view.slotCount != dmx->channels.size();
  view.sequence = dmx->sequence;
  view.physical = dmx->physical;
  view.state = SourceState::kLive;
  view.hasLevels = true;
  view.slotCount = static_cast<std::uint16_t>(dmx->channels.size());
  // Cleared first, so that a packet of 24 slots after one of 512 leaves no old levels in the rest.
  view.levels.fill(0);
  std::copy(dmx->channels.begin(), dmx->channels.end(), view.levels.begin());
  CountPacket(*it, now);
  if (changed) Judge(key, universe);
}

void DmxMonitor::OnSacn(const rig::Arrival& arrival, Clock::time_point now) {
  now_ = std::max(now_, now);
  if (filter_.protocol && *filter_.protocol != Protocol::kSacn) return;
  const ByteView bytes = arrival.bytes;
  switch (sacn::KindOf(bytes)) {
    case sacn::SacnKind::kSynchronization:
      return;  // no levels of its own
    case sacn::SacnKind::kDiscovery: {
      // Discovery obeys the protocol filter but not the universe filter, so a source's full list
      // is kept.
      const auto discovery = sacn::ParseSacnDiscovery(bytes);
      if (!discovery) {
        CountMalformed(Protocol::kSacn, arrival.from, std::nullopt, std::nullopt,
                       discovery.rejection().Describe(), now);
        return;
      }
      DiscoveredSource& source = discovered_[discovery->cid];
      source.cid = discovery->cid;
      source.name = discovery->sourceName;
      source.address = arrival.from;
      source.lastSeen = now;
      // Page 0 starts the list again; later pages add to it.
      if (discovery->page == 0) source.universes.clear();
      for (const std::uint16_t universe : discovery->universes) {
        if (std::find(source.universes.begin(), source.universes.end(), universe) ==
            source.universes.end())
          source.universes.push_back(universe);
      }
      std::sort(source.universes.begin(), source.universes.end());
      return;
    }
    case sacn::SacnKind::kData:
      break;
    case sacn::SacnKind::kUnknown: {
      const auto origin = sacn::OriginOf(bytes);
      if (!origin.cid) return;  // not sACN at all
      CountMalformed(Protocol::kSacn, arrival.from, std::nullopt, origin.cid, "unknown vector",
                     now);
      return;
    }
  }
  const auto data = sacn::ParseSacnData(bytes);
  if (!data) {
    // The universe and CID are read separately from the refused packet, so the fault can be
    // charged to the right source where they are present.
    const auto origin = sacn::OriginOf(bytes);
    CountMalformed(Protocol::kSacn, arrival.from, origin.universe, origin.cid,
                   data.rejection().Describe(), now);
    return;
  }
  if (!Watched(Protocol::kSacn, data->universe)) return;
  const Key key{Protocol::kSacn, data->universe};
  UniverseRecord& universe = UniverseOf(key.protocol, key.number);
  auto it = std::find_if(universe.sources.begin(), universe.sources.end(),
                         [&](const SourceRecord& s) { return SameSacnSource(s.view, data->cid); });
  bool changed = false;
  if (it == universe.sources.end()) {
    SourceRecord source;
    source.view.cid = data->cid;
    universe.sources.push_back(source);
    it = universe.sources.end() - 1;
    changed = true;
  }
  SourceView& view = it->view;
  // A source that was lost or terminated, or has no believed packet yet, starts numbering afresh,
  // so a restarted sender is accepted at any number.
  const bool numbered = view.packets > 0 && view.state == SourceState::kLive;
  if (numbered) {
    // The signed 8-bit distance from the last sequence number, wrapping.
    const std::uint8_t step = static_cast<std::uint8_t>(data->sequence - view.sequence);
    const int difference = step < 128 ? int{step} : int{step} - 256;
    if (difference <= 0 && difference > -kSequenceWindow) {
      ++view.sequenceErrors;
      // Returns before lastSeen is updated, so a source that keeps repeating one number still
      // becomes lost.
      return;  // out of order: discarded
    }
    if (difference > 1) ++view.sequenceErrors;  // packets lost in between
  }
  // Identity is the CID, so a sender that changes address stays the same source and its address is
  // just updated.
  view.address = arrival.from;
  view.name = data->sourceName;
  view.sequence = data->sequence;
  if (data->Terminated()) {
    // Its levels end with it; this packet's are not taken.
    changed = changed || view.state != SourceState::kTerminated;
    view.state = SourceState::kTerminated;
    view.lastSeen = now;
    if (changed) Judge(key, universe);
    // Leaves before CountPacket, so a termination packet adds nothing to the packet count or the
    // rate.
    return;
  }
  changed = changed || view.state != SourceState::kLive || view.priority != data->priority ||
            view.preview != data->Preview();
  view.state = SourceState::kLive;
  view.priority = data->priority;
  view.preview = data->Preview();
  // Packets with other start codes leave levels and priorities alone but still reach CountPacket,
  // which keeps the source live.
  if (data->startCode == sacn::kStartCodeLevels) {
    changed = changed || !view.hasLevels || view.slotCount != data->values.size();
    view.hasLevels = true;
    view.startCode = data->startCode;
    view.slotCount = static_cast<std::uint16_t>(data->values.size());
    view.levels.fill(0);
    std::copy(data->values.begin(), data->values.end(), view.levels.begin());
  } else if (data->startCode == sacn::kStartCodeAddressPriority) {
    // Addresses past the end of a short packet stay 0, which PriorityAt reads as not sent.
    Levels priorities{};
    std::copy(data->values.begin(), data->values.end(), priorities.begin());
    changed = changed || view.addressPriority != priorities;
    view.addressPriority = priorities;
    // Renewed even when the priorities are the same, because staleness runs from the last repeat,
    // not the last change.
    it->addressPriorityAt = now;
  }
  CountPacket(*it, now);
  if (changed) Judge(key, universe);
}

std::optional<Clock::time_point> DmxMonitor::OnTime(Clock::time_point now) {
  now_ = std::max(now_, now);
  if (!earliestLoss_ || now < *earliestLoss_) return earliestLoss_;
  // Rebuilt from nothing during the scan: each deadline still ahead competes to be the earliest.
  // If none is left it stays empty until CountPacket sets it again.
  earliestLoss_.reset();
  for (auto& [key, universe] : universes_) {
    bool changed = false;
    for (SourceRecord& source : universe.sources) {
      SourceView& view = source.view;
      if (view.addressPriority) {
        const Clock::time_point stale = source.addressPriorityAt + kNetworkDataLoss;
        // Per-address priority ages separately from the source. When it expires, a source still
        // sending levels falls back to its universe priority, which may change the verdict.
        if (now >= stale) {
          view.addressPriority.reset();
          changed = true;
        } else if (!earliestLoss_ || stale < *earliestLoss_) {
          earliestLoss_ = stale;
        }
      }
      if (view.state != SourceState::kLive) continue;
      const Clock::time_point loss = view.lastSeen + kNetworkDataLoss;
      if (now >= loss) {
        view.state = SourceState::kLost;
        changed = true;
      } else if (!earliestLoss_ || loss < *earliestLoss_) {
        earliestLoss_ = loss;
      }
    }
    if (changed) Judge(key, universe);
  }
  return earliestLoss_;
}

UniverseView DmxMonitor::ViewOf(Key key, const UniverseRecord& universe) const {
  UniverseView view;
  view.protocol = key.protocol;
  view.number = key.number;
  view.state = universe.state;
  for (const SourceRecord& record : universe.sources) {
    SourceView source = record.view;
    // Measured back from the latest time the monitor was given, so the rate falls during silence
    // as long as OnTime is called.
    const auto since = now_ - kRateWindow;
    source.rate =
        static_cast<double>(std::count_if(record.recent.begin(), record.recent.end(),
                                          [&](Clock::time_point at) { return at > since; }));
    // A source that has just terminated may still have packets inside the window.
    if (source.state != SourceState::kLive) source.rate = 0;
    if (key.protocol == Protocol::kArtNet) {
      const auto name = artNetNames_.find(source.address.address);
      if (name != artNetNames_.end()) source.name = name->second;
    }
    view.packets += source.packets;
    view.rate += source.rate;
    view.sequenceErrors += source.sequenceErrors;
    view.malformed += source.malformed;
    view.lastSeen = std::max(view.lastSeen, source.lastSeen);
    view.sources.push_back(std::move(source));
  }
  return view;
}

std::vector<UniverseView> DmxMonitor::Universes() const {
  std::vector<UniverseView> views;
  views.reserve(universes_.size());
  for (const auto& [key, universe] : universes_) views.push_back(ViewOf(key, universe));
  return views;
}

std::optional<UniverseView> DmxMonitor::Universe(Protocol protocol, std::uint16_t number) const {
  const auto it = universes_.find(Key{protocol, number});
  if (it == universes_.end()) return std::nullopt;
  return ViewOf(it->first, it->second);
}

MergedLevels DmxMonitor::Merged(Protocol protocol, std::uint16_t number) const {
  const auto view = Universe(protocol, number);
  // Merging no sources gives all levels 0 and all winners -1, the answer for a universe not heard.
  if (!view) return MergeArtNet({});
  return protocol == Protocol::kSacn ? MergeSacn(view->sources) : MergeArtNet(view->sources);
}

std::vector<DiscoveredSource> DmxMonitor::Discovered() const {
  std::vector<DiscoveredSource> sources;
  for (const auto& [cid, source] : discovered_) sources.push_back(source);
  return sources;
}

std::vector<UnattributedMalformed> DmxMonitor::Unattributed() const {
  std::vector<UnattributedMalformed> list;
  for (const auto& [key, entry] : unattributed_) list.push_back(entry);
  return list;
}

}  // namespace varnok::monitor
