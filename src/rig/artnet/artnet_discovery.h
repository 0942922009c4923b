// Finding the Art-Net nodes: one ArtPoll broadcast, and every
// ArtPollReply merged into the node table. Replies shorter than a standard
// one are refused with a reason.
#pragma once

#include <string>
#include <vector>

#include "rig/artnet/artnet_node.h"
#include "rig/core/exchange_runner.h"

namespace varnok::rig {

class ArtNetDiscovery {
 public:
  // The ArtPoll goes out of `interfaceName` only, or of every interface
  // that can broadcast when it is empty.
  ArtNetDiscovery(DatagramPort& port, std::uint16_t nodePort, std::string interfaceName = {})
      : port_(port), nodePort_(nodePort), interfaceName_(std::move(interfaceName)) {}

  void Start();
  // True when the datagram was an ArtPollReply (taken or refused).
  bool OnDatagram(const Datagram& datagram);

  const ArtNetNodeTable& nodes() const { return nodes_; }
  // "10.0.0.7: ArtPollReply refused, 190 < 207 bytes"
  const std::vector<std::string>& refusals() const { return refusals_; }

 private:
  DatagramPort& port_;
  std::uint16_t nodePort_;
  std::string interfaceName_;
  ArtNetNodeTable nodes_;
  std::vector<std::string> refusals_;
};

}  // namespace varnok::rig
