// The machine's IPv4 interfaces, and those a limited broadcast can leave on.
// The system sends a broadcast to 255.255.255.255 out of one interface only,
// the one its routing table picks (on a laptop, Wi-Fi rather than the wired
// lighting network), so the tool sends one copy out of each interface listed
// here. Free of Qt: the window's Network menu and the command-line tool both
// choose from this list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/ipv4_text.h"

namespace varnok {

struct NetworkInterface {
  std::string name;           // the device's name, without an address label (eth0, not eth0:1)
  unsigned index = 0;         // the kernel's interface index; 0 when it could not be found
  Ipv4 address = 0;           // one IPv4 address of the interface
  int prefixLength = 0;       // bits set in its netmask
  bool up = false;            // IFF_UP
  bool canBroadcast = false;  // IFF_BROADCAST: Ethernet and Wi-Fi, not loopback or tunnels
};

// Every IPv4 address of every interface, in the order the system lists them.
// Empty when the list cannot be read.
std::vector<NetworkInterface> ReadNetworkInterfaces();
// The IPv4 addresses of this machine's interfaces, up or not.
std::vector<Ipv4> ReadOwnAddresses();

// The interfaces a limited broadcast can leave on: up and able to broadcast,
// with an index; one entry per interface, with the first address listed.
std::vector<NetworkInterface> BroadcastInterfaces(const std::vector<NetworkInterface>& all);

// Where a broadcast goes out: the interface named `chosen`, or all the
// candidates when `chosen` is empty or names none of them (a cable pulled
// since it was chosen).
std::vector<NetworkInterface> ChosenInterfaces(const std::vector<NetworkInterface>& candidates,
                                               std::string_view chosen);

// Whether `address` is the broadcast address of the subnet of one of
// `interfaces` (its host part all ones there), whether or not that
// interface can broadcast: 10.1.0.255 on a /24 link, 127.255.255.255 on the
// loopback. A /31 or /32 has no broadcast address.
bool IsSubnetBroadcast(Ipv4 address, const std::vector<NetworkInterface>& interfaces);
// Whether `address` is the network address of the subnet of one of
// `interfaces` (its host part all zeros there): 10.1.0.0 on a /24 link,
// 127.0.0.0 on the loopback. A /31 or /32 has none.
bool IsSubnetNetworkAddress(Ipv4 address, const std::vector<NetworkInterface>& interfaces);

// "eth1 10.1.0.1/24", as the Network menu and the status line name it.
std::string InterfaceLabel(const NetworkInterface& interface);

// The labels joined by ", "; empty for none.
std::string InterfaceLabels(const std::vector<NetworkInterface>& interfaces);

}  // namespace varnok
