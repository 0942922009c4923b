// What a discovery found: the nodes read, those only heard, and the
// inventory of who answered, which alone says who clashes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "jobproto/discovery_frames.h"
#include "rig/core/rig_inventory.h"
#include "rig/zoridu/node_record.h"

namespace varnok::rig {

// One address answering discovery as two nodes: `first` answered first
// (and is the one read there), `second` after it.
struct AddressClash {
  Ipv4 address = 0;
  Mac first{}, second{};
};

// One MAC answering discovery from two addresses: two devices, one MAC.
struct MacClash {
  Mac mac{};
  Ipv4 first = 0, second = 0;
};

struct DiscoveryResult {
  std::deque<NodeRecord> nodes;       // read: one per answering address, in answer order
  std::vector<DiscoverReply> unread;  // answered, but not asked to be read
  RigInventory inventory;             // every node that answered, by who it is
  // The inventory's shared addresses and shared MACs, each once, in the
  // order they showed.
  std::vector<AddressClash> AddressClashes() const;
  std::vector<MacClash> MacClashes() const;
  // One line for each of them, e.g. "127.0.0.5 answers as A and as B;
  // reading A only".
  std::vector<std::string> Warnings() const;
  // True when `mac` answered from more than one address.
  bool Cloned(const Mac& mac) const;
  // The addresses that answered discovery as `mac`.
  std::vector<Ipv4> AddressesOf(const Mac& mac) const;
};

// The records sorted by MAC.
std::vector<const NodeRecord*> SortedByMac(const std::deque<NodeRecord>& nodes);

}  // namespace varnok::rig
