/*
 * Resolves a node named by IPv4 address or by MAC to exactly one device. ReadNamedNode goes
 * straight to an address and needs discovery just for a MAC, while FindNodeToReaddress starts with
 * discovery in both cases, because it must learn the MAC and see who else holds an address. Both
 * report failure by filling *error and returning nothing, so error must point to a string.
 * ReadNode merely queues requests, so each direct use of it is followed by engine.Run before the
 * record is looked at.
 */
#include "rig/node_lookup.h"

#include "common/text_format.h"
#include "net/network_interfaces.h"
#include "rig/discovery.h"

namespace varnok::rig {

// name must hold an address or a MAC; the address wins when both are set.
std::optional<NodeRecord> ReadNamedNode(Engine& engine, const NodeName& name,
                                        std::chrono::milliseconds wait, const ReadOptions& options,
                                        std::string* error) {
  NodeRecord record;
  if (name.address) {
    ReadNode(engine, *name.address, options, &record);
    engine.Run();
  } else {
    // The predicate picks which discovered nodes are read, so other nodes that answer are not
    // asked for their settings.
    DiscoveryResult found = DiscoverAndRead(engine, wait, options, {},
                                            [&](const Mac& mac) { return mac == *name.mac; });
    if (found.nodes.empty()) {
      *error = MacText(*name.mac) + ": no node with this MAC answered";
      return std::nullopt;
    }
    // One MAC at two addresses gives two records with nothing to prefer one, so the lookup fails
    // rather than take the first.
    if (found.nodes.size() > 1) {
      *error = MacText(*name.mac) + ": answers from more than one address";
      return std::nullopt;
    }
    record = found.nodes.front();
  }
  // Checked for both branches: being found by discovery does not yet mean that the read was
  // answered.
  if (!record.Answered()) {
    *error = FormatIpv4(record.address) + ": no answer";
    return std::nullopt;
  }
  return record;
}

namespace {

// True when `address` lies on the subnet of an interface of this machine
// that is up, so that a unicast to it leaves on that link (or when the
// interfaces cannot be read, and the send is left to say).
bool OnALocalSubnet(Ipv4 address) {
  const std::vector<NetworkInterface> interfaces = ReadNetworkInterfaces();
  if (interfaces.empty()) return true;
  for (const NetworkInterface& i : interfaces) {
    // A prefix length of 0 would give mask 0, under which every address matches, so such an
    // interface is skipped.
    if (!i.up || i.prefixLength <= 0) continue;
    // For a prefix of 24, 0xFFFFFFFF >> 24 is 0xFF and its complement 0xFFFFFF00. 32 is handled
    // apart because shifting a 32-bit value by 32 is undefined.
    const Ipv4 mask = i.prefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> i.prefixLength);
    if ((address & mask) == (i.address & mask)) return true;
  }
  return false;
}

}  // namespace

std::optional<NodeToReaddress> FindNodeToReaddress(Engine& engine, const NodeName& name,
                                                   Ipv4 newAddress, std::chrono::milliseconds wait,
                                                   const ReadOptions& options, std::string* error) {
  // The predicate turns down every MAC, so no settings are read here and the nodes are looked up
  // in found.unread.
  const DiscoveryResult found =
      DiscoverAndRead(engine, wait, options, {}, [](const Mac&) { return false; });
  // Collects the MACs heard at one address. A clash adds its second MAC to those in unread, so
  // more than one entry means that devices share the address.
  const auto macsAt = [&](Ipv4 address) {
    std::vector<Mac> macs;
    for (const DiscoverReply& node : found.unread) {
      if (node.address == address) macs.push_back(node.mac);
    }
    for (const AddressClash& clash : found.clashes) {
      if (clash.address == address) macs.push_back(clash.second);
    }
    return macs;
  };
  std::optional<Mac> mac = name.mac;
  if (name.address) {
    const std::vector<Mac> macs = macsAt(*name.address);
    if (macs.empty()) {
      *error = FormatIpv4(*name.address) +
               ": not found by discovery; a new address goes to a node by its MAC, which "
               "discovery gives";
      return std::nullopt;
    }
    if (macs.size() > 1) {
      *error = Format("%s answers as %s and as %s: give each node an address of its own",
                      FormatIpv4(*name.address).c_str(), MacText(macs[0]).c_str(),
                      MacText(macs[1]).c_str());
      return std::nullopt;
    }
    mac = macs.front();
  }
  // From here on the MAC identifies the node, however it was named.
  const std::vector<Ipv4> addresses = found.AddressesOf(*mac);
  if (addresses.empty()) {
    *error = MacText(*mac) + ": no node with this MAC answered";
    return std::nullopt;
  }
  if (addresses.size() > 1) {
    *error =
        Format("%s answers from %s and from %s: two devices share one MAC", MacText(*mac).c_str(),
               FormatIpv4(addresses[0]).c_str(), FormatIpv4(addresses[1]).c_str());
    return std::nullopt;
  }
  // Matters for a node named by MAC, whose address is first known here; one named by address
  // passed the same test above.
  if (macsAt(addresses.front()).size() > 1) {
    const std::vector<Mac> macs = macsAt(addresses.front());
    *error = Format("%s answers as %s and as %s: give each node an address of its own",
                    FormatIpv4(addresses.front()).c_str(), MacText(macs[0]).c_str(),
                    MacText(macs[1]).c_str());
    return std::nullopt;
  }
  // The node may already hold newAddress itself, so its own MAC is no conflict.
  for (const Mac& holder : macsAt(newAddress)) {
    if (holder == *mac) continue;
    *error = Format("%s is taken by %s", FormatIpv4(newAddress).c_str(), MacText(holder).c_str());
    return std::nullopt;
  }

  NodeToReaddress result;
  // A node on no subnet of ours (factory settings, say) would be asked
  // through the default route, where it never hears: its settings are not
  // read, and the frame that moves it goes by broadcast, as discovery did.
  if (!OnALocalSubnet(addresses.front())) {
    result.node.address = addresses.front();
    result.node.mac = *mac;
    result.note = Format(
        "%s is on no subnet of this machine: its settings were not read; the new "
        "address goes to %s by broadcast",
        FormatIpv4(addresses.front()).c_str(), MacText(*mac).c_str());
    return result;
  }
  ReadNode(engine, addresses.front(), options, &result.node);
  engine.Run();
  if (result.node.Answered()) {
    // A different MAC means the settings came from another device than the one the MAC-addressed
    // frame would move.
    if (result.node.mac != *mac) {
      *error = Format("%s answers its settings as %s, discovery as %s",
                      FormatIpv4(addresses.front()).c_str(), MacText(result.node.mac).c_str(),
                      MacText(*mac).c_str());
      return std::nullopt;
    }
    return result;
  }
  // Just an unreachable node is passed on unread; any other failed read ends the lookup with its
  // failure text.
  if (!result.node.unreachable) {
    *error = FormatIpv4(addresses.front()) + ": " + result.node.readFailure;
    return std::nullopt;
  }
  // Discovery reached it by broadcast; the frame that moves it goes the same way.
  result.node.mac = *mac;
  result.note = Format(
      "%s is %s from here: its settings were not read; the new address goes to "
      "%s by broadcast",
      FormatIpv4(addresses.front()).c_str(), result.node.readFailure.c_str(),
      MacText(*mac).c_str());
  return result;
}

}  // namespace varnok::rig
