// Sending to 255.255.255.255 on the interfaces that were chosen. The system
// sends a limited broadcast out of one interface only, the one its routing
// table picks, so the window and the command-line tool both send one copy
// out of each chosen interface through their one socket.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "net/network_interfaces.h"
#include "net/udp_endpoint.h"

namespace varnok {

// The interfaces a broadcast leaves on: the one named `chosen`, or every one
// that can broadcast when `chosen` is empty or not up. Read afresh at each
// call, so a cable plugged in since is used.
std::vector<NetworkInterface> BroadcastTargets(std::string_view chosen);

// One copy of `datagram` to 255.255.255.255:`port` out of each of
// BroadcastTargets(chosen); with none (loopback alone) one plain send, which
// the routing table places as it does any other datagram.
void SendLimitedBroadcast(const UdpEndpoint& endpoint, ByteView datagram, std::uint16_t port,
                          std::string_view chosen);

}  // namespace varnok
