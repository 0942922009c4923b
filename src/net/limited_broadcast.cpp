/*
 * Reads the interface list for each send, narrows it to the chosen targets and addresses each by
 * its index.
 */
#include "net/limited_broadcast.h"

namespace varnok {

std::vector<NetworkInterface> BroadcastTargets(std::string_view chosen) {
  return ChosenInterfaces(BroadcastInterfaces(ReadNetworkInterfaces()), chosen);
}

void SendLimitedBroadcast(const UdpEndpoint& endpoint, ByteView datagram, std::uint16_t port,
                          std::string_view chosen) {
  const std::vector<NetworkInterface> targets = BroadcastTargets(chosen);
  // BroadcastInterfaces has dropped entries with index 0, so each target names a real interface.
  for (const NetworkInterface& target : targets) {
    endpoint.SendOutOf(datagram, kBroadcast, port, target.index);
  }
  if (targets.empty()) endpoint.SendTo(datagram, kBroadcast, port);
}

}  // namespace varnok
