// Finding the standard Art-Net nodes: one ArtPoll broadcast, and every
// ArtPollReply merged into the node table. Replies shorter than a standard
// one are refused with a reason.
#pragma once

#include <string>
#include <vector>

#include "rig/artnet_exchange.h"
#include "rig/standard_node.h"

namespace varnok::rig {

class StandardDiscovery {
 public:
  StandardDiscovery(DatagramPort& port, std::uint16_t nodePort)
      : port_(port), nodePort_(nodePort) {}

  void Start();
  // True when the datagram was an ArtPollReply (taken or refused).
  bool OnDatagram(const Datagram& datagram);

  const StandardNodeTable& nodes() const { return nodes_; }
  // "10.0.0.7: ArtPollReply of 190 bytes, shorter than 207"
  const std::vector<std::string>& refusals() const { return refusals_; }

 private:
  DatagramPort& port_;
  std::uint16_t nodePort_;
  StandardNodeTable nodes_;
  std::vector<std::string> refusals_;
};

}  // namespace varnok::rig
