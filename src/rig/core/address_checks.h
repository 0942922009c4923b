// Checks of the addresses, MACs and interface names a user types to name a
// device: a text that is not an address is an error here and never becomes
// 255.255.255.255 on the wire. Each check returns the value, or nothing with
// a one-line reason in *error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/mac.h"
#include "net/ipv4_text.h"

namespace varnok::rig {

// "text" in double quotes, for the reasons the checks give.
std::string Quoted(std::string_view text);

// A node's own address under its netmask: not the network or broadcast
// address of its subnet. False, with the reason, when it is.
bool CheckAddressInSubnet(Ipv4 address, Ipv4 netmask, std::string* error);

// "00:50:C2:00:00:10" (or with '-'), either case.
std::optional<Mac> CheckMac(std::string_view text, std::string* error);

// The name of an interface a broadcast can leave on (up, able to broadcast),
// as the window's Network menu lists them.
bool CheckInterfaceName(std::string_view name, std::string* error);

// A node named on the command line: its address or its MAC.
struct NodeName {
  std::optional<Ipv4> address;
  std::optional<Mac> mac;
};
std::optional<NodeName> CheckNodeName(std::string_view text, std::string* error);

}  // namespace varnok::rig
