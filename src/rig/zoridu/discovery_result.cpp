/*
 * Works out from a discovery's inventory who clashes with whom, and words it for the user. Clashes
 * are not stored: the two clash lists and the warnings derive them anew through one shared
 * routine, so they agree on the pairs and their order. The address lookup walks the read and
 * unread lists instead.
 */
#include "rig/zoridu/discovery_result.h"

#include <algorithm>
#include <set>

#include "common/text_format.h"

namespace varnok::rig {

namespace {

// A device's clash with one that answered before it: each pair is told once,
// when its second device answered. Empty when there is none.
struct EarlierClash {
  const Device* device = nullptr;
  const Device* earlier = nullptr;
  ClashKind kind = ClashKind::kSharedAddress;
};

// Takes the devices in answer order and gives each at most one entry, against the earliest device
// it clashes with. With A, B and C on one address, B is paired with A and C adds nothing; with one
// MAC at three addresses, the second and the third are each paired with the first.
std::vector<EarlierClash> ClashesWithEarlier(const RigInventory& rig) {
  std::vector<EarlierClash> found;
  const std::vector<Device>& devices = rig.devices();
  std::set<Ipv4> sharedAddresses;
  for (const Device& device : devices) {
    // The first device it clashes with, of those that answered before it.
    const Device* earliest[2] = {nullptr, nullptr};
    for (const Clash& clash : rig.ClashesOf(device)) {
      if (!clash.other ||
          (clash.kind != ClashKind::kSharedAddress && clash.kind != ClashKind::kSharedMac)) {
        continue;
      }
      const Device* other = rig.Find(clash.other->kind, clash.other->mac, clash.other->address);
      // Position in the vector stands for the order of answering, so a device further on is left
      // for its own turn. The comparison needs Find to return an element of that same vector.
      if (other == nullptr || other >= &device) continue;
      const Device*& slot = earliest[clash.kind == ClashKind::kSharedAddress ? 0 : 1];
      if (slot == nullptr || other < slot) slot = other;
    }
    // A second MAC on an address is told once for the address; a device
    // that shares one is not read, so its MAC is not judged again.
    if (earliest[0] != nullptr) {
      if (sharedAddresses.insert(device.address).second) {
        found.push_back({&device, earliest[0], ClashKind::kSharedAddress});
      }
    } else if (earliest[1] != nullptr) {
      found.push_back({&device, earliest[1], ClashKind::kSharedMac});
    }
  }
  return found;
}

}  // namespace

std::vector<AddressClash> DiscoveryResult::AddressClashes() const {
  std::vector<AddressClash> clashes;
  for (const EarlierClash& clash : ClashesWithEarlier(inventory)) {
    if (clash.kind != ClashKind::kSharedAddress) continue;
    clashes.push_back({clash.device->address, clash.earlier->mac, clash.device->mac});
  }
  return clashes;
}

std::vector<MacClash> DiscoveryResult::MacClashes() const {
  std::vector<MacClash> clashes;
  for (const EarlierClash& clash : ClashesWithEarlier(inventory)) {
    if (clash.kind != ClashKind::kSharedMac) continue;
    clashes.push_back({clash.device->mac, clash.earlier->address, clash.device->address});
  }
  return clashes;
}

std::vector<std::string> DiscoveryResult::Warnings() const {
  std::vector<std::string> lines;
  for (const EarlierClash& clash : ClashesWithEarlier(inventory)) {
    if (clash.kind == ClashKind::kSharedAddress) {
      // The node that answered first is the one read, so its MAC fills two places in the line.
      const std::string read = MacText(clash.earlier->mac);
      lines.push_back(Format("%s answers as %s and as %s; reading %s only",
                             FormatIpv4(clash.device->address).c_str(), read.c_str(),
                             MacText(clash.device->mac).c_str(), read.c_str()));
    } else {
      lines.push_back(Format("%s answers from %s and from %s: two devices share one MAC",
                             MacText(clash.device->mac).c_str(),
                             FormatIpv4(clash.earlier->address).c_str(),
                             FormatIpv4(clash.device->address).c_str()));
    }
  }
  return lines;
}

bool DiscoveryResult::Cloned(const Mac& mac) const {
  const std::vector<MacClash> clashes = MacClashes();
  return std::any_of(clashes.begin(), clashes.end(),
                     [&](const MacClash& clash) { return clash.mac == mac; });
}

// Read nodes come first, then unread ones, so the order across the two lists is not that of
// answering. Empty when neither holds the MAC.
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

// The pointers lead into `nodes`, which must outlive them. The stable sort keeps records with
// equal MACs in the order they had there.
std::vector<const NodeRecord*> SortedByMac(const std::deque<NodeRecord>& nodes) {
  std::vector<const NodeRecord*> sorted;
  sorted.reserve(nodes.size());
  for (const NodeRecord& node : nodes) sorted.push_back(&node);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NodeRecord* a, const NodeRecord* b) { return a->mac < b->mac; });
  return sorted;
}

}  // namespace varnok::rig
