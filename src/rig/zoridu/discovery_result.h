// What a discovery found: the nodes read, those only heard, and the clashes
// among them, with the inventory of who answered.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "jobproto/discovery_frames.h"
#include "rig/core/rig_inventory.h"
#include "rig/zoridu/node_record.h"

namespace varnok::rig {

// One address answering discovery as two nodes.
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
  std::vector<std::string> warnings;  // e.g. two MACs answering from one address
  std::vector<AddressClash> clashes;  // the same, for commands that must refuse them
  std::vector<MacClash> macClashes;   // one MAC from two addresses
  RigInventory inventory;             // every node that answered, by who it is
  // True when `mac` answered from more than one address.
  bool Cloned(const Mac& mac) const;
  // The addresses that answered discovery as `mac`.
  std::vector<Ipv4> AddressesOf(const Mac& mac) const;
};

// The records sorted by MAC.
std::vector<const NodeRecord*> SortedByMac(const std::deque<NodeRecord>& nodes);

}  // namespace varnok::rig
