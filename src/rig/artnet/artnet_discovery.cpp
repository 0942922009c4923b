/*
 * Sends the poll and sorts what comes back: datagrams with another opcode are declined, a refused
 * reply leaves only a line of text, and a good one goes into the node table.
 */
#include "rig/artnet/artnet_discovery.h"

namespace varnok::rig {

void ArtNetDiscovery::Start() {
  port_.SendLimitedBroadcast(BuildArtPoll(), nodePort_, interfaceName_);
}

bool ArtNetDiscovery::OnDatagram(const Datagram& datagram) {
  if (ArtNetOpCode(datagram.bytes) != artnet::kOpPollReply) return false;
  const auto reply = ParseStandardPollReply(datagram.bytes);
  if (!reply) {
    refusals_.push_back(FormatIpv4(datagram.senderAddress) + ": ArtPollReply refused, " +
                        reply.rejection().Describe());
    return true;
  }
  nodes_.Merge(*reply, datagram.senderAddress);
  return true;
}

}  // namespace varnok::rig
