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

// 240.0.0.0/4, kept for future use: no host holds such an address.
bool IsReservedAddress(Ipv4 address);

// The address a text names when it names one node; nothing otherwise.
std::optional<Ipv4> UnicastFromText(std::string_view text);

// Unicast, not reserved (240.0.0.0/4, which holds 255.255.255.254), and
// neither the broadcast address of a local subnet, which would reach every
// node on that link, nor its network address, which no host there can hold.
bool NamesOneNode(Ipv4 address, const std::vector<NetworkInterface>& localInterfaces);

// Ones from the top down, then zeros only: 255.255.254.0, not 255.0.255.0.
bool IsContiguousNetmask(Ipv4 netmask);

// Whether `address` can be a node's own address under `netmask`: it is
// neither its subnet's network address (host bits all zero) nor its
// broadcast address (host bits all one). A /31 or /32 has neither.
bool IsHostOfSubnet(Ipv4 address, Ipv4 netmask);

}  // namespace varnok
