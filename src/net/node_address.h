// Who a command is for. Every send that changes a node asks here whether its
// destination names exactly one node, so that an empty or mistyped field
// can never turn into a broadcast.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "net/ipv4_text.h"
#include "net/network_interfaces.h"

namespace varnok {

// Not 0.0.0.0, not 255.255.255.255, not multicast (224.0.0.0/4).
bool IsUnicast(Ipv4 address);

// The address a text names when it names one node; nothing otherwise.
std::optional<Ipv4> UnicastFromText(std::string_view text);

// Unicast, and not the broadcast address of a local subnet either, which
// would reach every node on that link.
bool NamesOneNode(Ipv4 address, const std::vector<NetworkInterface>& localInterfaces);

}  // namespace varnok
