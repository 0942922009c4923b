/*
 * Classifies addresses by bit masks on host-order values; NamesOneNode adds the subnets of the
 * local interfaces to these checks.
 */
#include "net/node_address.h"

namespace varnok {

bool IsUnicast(Ipv4 address) {
  const bool multicast = (address & 0xF0000000u) == 0xE0000000u;
  return address != 0 && address != kBroadcast && !multicast;
}

bool IsReservedAddress(Ipv4 address) { return (address & 0xF0000000u) == 0xF0000000u; }

std::optional<Ipv4> UnicastFromText(std::string_view text) {
  const std::optional<Ipv4> address = ParseIpv4(text);
  if (!address || !IsUnicast(*address)) return std::nullopt;
  return address;
}

bool NamesOneNode(Ipv4 address, const std::vector<NetworkInterface>& localInterfaces) {
  return IsUnicast(address) && !IsReservedAddress(address) &&
         !IsSubnetBroadcast(address, localInterfaces) &&
         !IsSubnetNetworkAddress(address, localInterfaces);
}

bool IsContiguousNetmask(Ipv4 netmask) {
  const Ipv4 hostBits = ~netmask;
  return (hostBits & (hostBits + 1)) == 0;
}

bool IsHostOfSubnet(Ipv4 address, Ipv4 netmask) {
  const Ipv4 hostBits = ~netmask;
  if (hostBits <= 1) return true;
  const Ipv4 host = address & hostBits;
  return host != 0 && host != hostBits;
}

}  // namespace varnok
