#include "rig/zoridu/discovery_result.h"

#include <algorithm>

namespace varnok::rig {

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

std::vector<const NodeRecord*> SortedByMac(const std::deque<NodeRecord>& nodes) {
  std::vector<const NodeRecord*> sorted;
  sorted.reserve(nodes.size());
  for (const NodeRecord& node : nodes) sorted.push_back(&node);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NodeRecord* a, const NodeRecord* b) { return a->mac < b->mac; });
  return sorted;
}

}  // namespace varnok::rig
