/*
 * Turns what a user typed into a value, or into a one-line reason written through `error`, which
 * must not be null and is left untouched on success. CheckNodeName builds on CheckMac and tries
 * the MAC form before the dotted address. The interface check reads the system's interfaces anew
 * on each call, so its answer can change between calls.
 */
#include "rig/core/address_checks.h"

#include <bit>

#include "common/text_format.h"
#include "net/network_interfaces.h"
#include "net/node_address.h"

namespace varnok::rig {

// Built piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "\"" + string.
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted.append(text);
  quoted += '"';
  return quoted;
}

bool CheckAddressInSubnet(Ipv4 address, Ipv4 netmask, std::string* error) {
  if (IsHostOfSubnet(address, netmask)) return true;
  const bool network = (address & ~netmask) == 0;
  *error = Format("ip: %s is the %s address of %s/%d", FormatIpv4(address).c_str(),
                  network ? "network" : "broadcast", FormatIpv4(address & netmask).c_str(),
                  std::popcount(netmask));
  return false;
}

std::optional<Mac> CheckMac(std::string_view text, std::string* error) {
  const std::optional<Mac> mac = ParseMac(text);
  if (!mac) *error = Quoted(text) + " is not a MAC address such as 00:50:C2:00:00:10";
  return mac;
}

bool CheckInterfaceName(std::string_view name, std::string* error) {
  const std::vector<NetworkInterface> candidates = BroadcastInterfaces(ReadNetworkInterfaces());
  for (const NetworkInterface& candidate : candidates) {
    if (candidate.name == name) return true;
  }
  const std::string available = InterfaceLabels(candidates);
  *error = "--interface: " + Quoted(name) + " is not an interface that can broadcast (" +
           (available.empty() ? std::string("there is none") : "there are: " + available) + ")";
  return false;
}

std::optional<NodeName> CheckNodeName(std::string_view text, std::string* error) {
  // Failing to be a MAC is no error yet, since the text may still be an address, so CheckMac's
  // reason is dropped.
  std::string ignored;
  if (const auto mac = CheckMac(text, &ignored)) {
    if (*mac == kEveryNode) {
      *error = "NODE " + MacText(*mac) + " names every node, not one";
      return std::nullopt;
    }
    return NodeName{std::nullopt, mac};
  }
  const auto address = ParseDottedDecimal(text);
  // Exactly one member of a NodeName is set: the address here, the MAC above.
  if (address && IsUnicast(*address)) return NodeName{address, std::nullopt};
  *error = "NODE " + Quoted(text) + " is neither the address of one node nor a MAC address";
  return std::nullopt;
}

}  // namespace varnok::rig
