/*
 * Reads the system's address list into plain records, which the other functions filter, match
 * against an address or turn into text. There is one record per address, not per device, so a
 * device with two addresses appears twice until BroadcastInterfaces reduces it to one.
 */
#include "net/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace varnok {
namespace {

// Callers check for AF_INET first, since the bytes are read as a sockaddr_in. The result is in
// host order.
Ipv4 AddressOf(const sockaddr* address) {
  sockaddr_in in{};
  std::memcpy(&in, address, sizeof in);
  return ntohl(in.sin_addr.s_addr);
}

}  // namespace

std::vector<NetworkInterface> ReadNetworkInterfaces() {
  std::vector<NetworkInterface> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An interface can be listed without an address, and IPv6 entries come in the same list.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    NetworkInterface interface;
    // A labelled address (eth0:1) belongs to the device eth0.
    const std::string_view label = entry->ifa_name;
    interface.name = std::string(label.substr(0, label.find(':')));
    // The index is looked up by the device name, after the label is cut off; a failed lookup gives
    // 0.
    interface.index = ::if_nametoindex(interface.name.c_str());
    interface.address = AddressOf(entry->ifa_addr);
    if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET) {
      interface.prefixLength = std::popcount(AddressOf(entry->ifa_netmask));
    }
    interface.up = (entry->ifa_flags & IFF_UP) != 0;
    interface.canBroadcast = (entry->ifa_flags & IFF_BROADCAST) != 0;
    found.push_back(std::move(interface));
  }
  ::freeifaddrs(list);
  return found;
}

std::vector<NetworkInterface> BroadcastInterfaces(const std::vector<NetworkInterface>& all) {
  std::vector<NetworkInterface> usable;
  for (const NetworkInterface& interface : all) {
    if (!interface.up || !interface.canBroadcast || interface.index == 0) continue;
    // A second address on the same device would otherwise send a second copy out of it.
    const bool listed = std::any_of(usable.begin(), usable.end(), [&](const NetworkInterface& u) {
      return u.index == interface.index;
    });
    if (!listed) usable.push_back(interface);
  }
  return usable;
}

std::vector<NetworkInterface> ChosenInterfaces(const std::vector<NetworkInterface>& candidates,
                                               std::string_view chosen) {
  for (const NetworkInterface& interface : candidates) {
    if (interface.name == chosen) return {interface};
  }
  return candidates;
}

bool IsSubnetBroadcast(Ipv4 address, const std::vector<NetworkInterface>& interfaces) {
  return std::any_of(interfaces.begin(), interfaces.end(), [address](const NetworkInterface& i) {
    if (i.prefixLength < 1 || i.prefixLength > 30) return false;
    const Ipv4 hostBits = 0xFFFFFFFFu >> i.prefixLength;
    return (address & ~hostBits) == (i.address & ~hostBits) && (address & hostBits) == hostBits;
  });
}

bool IsSubnetNetworkAddress(Ipv4 address, const std::vector<NetworkInterface>& interfaces) {
  return std::any_of(interfaces.begin(), interfaces.end(), [address](const NetworkInterface& i) {
    if (i.prefixLength < 1 || i.prefixLength > 30) return false;
    const Ipv4 hostBits = 0xFFFFFFFFu >> i.prefixLength;
    return (address & ~hostBits) == (i.address & ~hostBits) && (address & hostBits) == 0;
  });
}

std::string InterfaceLabel(const NetworkInterface& interface) {
  return interface.name + " " + FormatIpv4(interface.address) + "/" +
         std::to_string(interface.prefixLength);
}

std::string InterfaceLabels(const std::vector<NetworkInterface>& interfaces) {
  std::string text;
  for (const NetworkInterface& interface : interfaces) {
    if (!text.empty()) text += ", ";
    text += InterfaceLabel(interface);
  }
  return text;
}

std::vector<Ipv4> ReadOwnAddresses() {
  std::vector<Ipv4> addresses;
  for (const NetworkInterface& i : ReadNetworkInterfaces()) addresses.push_back(i.address);
  return addresses;
}

}  // namespace varnok
