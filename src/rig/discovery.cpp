/*
 * Finds nodes by broadcasting a discovery request several times over a wait, and starts the read
 * of a node from inside the listener as soon as its first reply arrives. The listener's maps drop
 * repeated replies and expose two kinds of clash: one address with several MACs, and one MAC at
 * several addresses. After the wait the engine runs on until the reads are done.
 */
#include "rig/discovery.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "common/text_format.h"
#include "jobproto/discovery_frames.h"

namespace varnok::rig {

namespace {

constexpr int kDiscoverySends = 3;

}  // namespace

DiscoveryResult DiscoverAndRead(Engine& engine, std::chrono::milliseconds wait,
                                const ReadOptions& options,
                                const std::function<void(int found, int read)>& progress,
                                const std::function<bool(const Mac&)>& shouldRead) {
  DiscoveryResult result;
  std::unordered_map<Ipv4, Mac> seen;
  std::map<Mac, Ipv4> homeOf;  // the first address each MAC answered from
  std::set<Ipv4> warned;
  int read = 0;
  const auto report = [&] {
    if (progress) progress(static_cast<int>(seen.size()), read);
  };
  engine.SetListener([&](const DatagramView& datagram) {
    if (ClassifyReply(datagram.bytes) != ReplyKind::kDiscoverReply) return;
    const auto reply = ParseDiscoverReply(datagram.bytes);
    // The node is read where it answers from: that is where it hears us.
    const Ipv4 address = datagram.senderAddress;
    const auto known = seen.find(address);
    if (known != seen.end()) {
      // The first MAC heard keeps the address. Since warned takes each address once, a third MAC
      // there adds no further clash.
      if (known->second != reply->mac && warned.insert(address).second) {
        result.clashes.push_back(AddressClash{address, known->second, reply->mac});
        result.warnings.push_back(
            Format("%s answers as %s and as %s; reading %s only", FormatIpv4(address).c_str(),
                   MacText(known->second).c_str(), MacText(reply->mac).c_str(),
                   MacText(known->second).c_str()));
      }
      return;
    }
    seen.emplace(address, reply->mac);
    // emplace leaves an existing entry alone, so a MAC heard from three addresses gives two
    // clashes, both against the first address. Each address still goes on to be read or listed as
    // unread.
    if (const auto home = homeOf.emplace(reply->mac, address); !home.second) {
      result.macClashes.push_back(MacClash{reply->mac, home.first->second, address});
      result.warnings.push_back(Format(
          "%s answers from %s and from %s: two devices share one MAC", MacText(reply->mac).c_str(),
          FormatIpv4(home.first->second).c_str(), FormatIpv4(address).c_str()));
    }
    if (shouldRead && !shouldRead(reply->mac)) {
      result.unread.push_back(DiscoverReply{reply->mac, address});
      report();
      return;
    }
    // ReadNode gets a pointer to this record while later replies append more, so the container
    // must keep references valid on append, as a deque does.
    NodeRecord& record = result.nodes.emplace_back();
    record.mac = reply->mac;
    ReadNode(engine, address, options, &record, [&] {
      ++read;
      report();
    });
    report();
  });

  const auto start = engine.Now();
  for (int send = 0; send < kDiscoverySends; ++send) {
    engine.BroadcastDiscovery(options.jobPort);
    // Counted from start, not from the previous send, so delays do not add up: a wait of 3000 ms
    // ends its rounds at 1000, 2000 and 3000 ms.
    engine.RunUntil(start + wait * (send + 1) / kDiscoverySends);
  }
  engine.Run();
  // The listener refers to locals of this function, so it must go before they do.
  engine.SetListener({});
  return result;
}

bool DiscoveryResult::Cloned(const Mac& mac) const {
  return std::any_of(macClashes.begin(), macClashes.end(),
                     [&](const MacClash& clash) { return clash.mac == mac; });
}

std::vector<Ipv4> DiscoveryResult::AddressesOf(const Mac& mac) const {
  std::vector<Ipv4> addresses;
  for (const NodeRecord& node : nodes) {
    if (node.mac == mac) addresses.push_back(node.address);
  }
  for (const DiscoverReply& node : unread) {
    if (node.mac == mac) addresses.push_back(node.address);
  }
  return addresses;
}

// The pointers lead into the caller's deque, which must outlive them.
std::vector<const NodeRecord*> SortedByMac(const std::deque<NodeRecord>& nodes) {
  std::vector<const NodeRecord*> sorted;
  sorted.reserve(nodes.size());
  for (const NodeRecord& node : nodes) sorted.push_back(&node);
  // Stable, so nodes that share a MAC stay in the order they have in the deque.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NodeRecord* a, const NodeRecord* b) { return a->mac < b->mac; });
  return sorted;
}

}  // namespace varnok::rig
