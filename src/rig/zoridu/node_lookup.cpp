#include "rig/zoridu/node_lookup.h"

#include "common/text_format.h"
#include "net/network_interfaces.h"
#include "rig/zoridu/discovery.h"

namespace varnok::rig {

namespace {

bool NoNode(const Mac&) { return false; }

// What an ArtPoll found, beside what our discovery found: our nodes answer
// both and stay ours.
void AddArtNetDevices(const RigInventory& from, RigInventory* into) {
  for (const Device& device : from.devices()) {
    into->SeenArtNet(device.mac, device.address, device.namedAddress.value_or(device.address));
  }
}

// True when `address` lies on the subnet of an interface of this machine
// that is up, so that a unicast to it leaves on that link (or when the
// interfaces cannot be read, and the send is left to say).
bool OnALocalSubnet(Ipv4 address) {
  const std::vector<NetworkInterface> interfaces = ReadNetworkInterfaces();
  if (interfaces.empty()) return true;
  for (const NetworkInterface& i : interfaces) {
    if (!i.up || i.prefixLength <= 0) continue;
    const Ipv4 mask = i.prefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> i.prefixLength);
    if ((address & mask) == (i.address & mask)) return true;
  }
  return false;
}

}  // namespace

std::optional<NodeRecord> ReadNamedNode(Engine& engine, const NodeName& name,
                                        std::chrono::milliseconds wait, const ReadOptions& options,
                                        const RigInventory& otherDevices, std::string* error) {
  // Discovery first, so that a name two devices answer to is refused
  // rather than read from whichever of them takes the request.
  DiscoveryResult found = DiscoverAndRead(engine, wait, options, {}, NoNode);
  AddArtNetDevices(otherDevices, &found.inventory);
  NodeRecord record;
  if (name.address && found.inventory.At(*name.address).empty()) {
    // Not found by discovery (its broadcast may not reach it): asked where
    // it was named, and believed as whoever answers there.
    ReadNode(engine, *name.address, options, &record);
  } else {
    const NamedDevice named = found.inventory.ForUnicast(name, DeviceKind::kZoridu);
    if (named.device == nullptr) {
      *error = named.refusal;
      return std::nullopt;
    }
    record.mac = named.device->mac;
    ReadNode(engine, named.device->address, options, &record);
  }
  engine.Run();
  if (!record.Answered()) {
    *error = FormatIpv4(record.address) + ": " + record.readFailure;
    return std::nullopt;
  }
  return record;
}

std::optional<NodeToReaddress> FindNodeToReaddress(Engine& engine, const NodeName& name,
                                                   Ipv4 newAddress, std::chrono::milliseconds wait,
                                                   const ReadOptions& options,
                                                   const RigInventory& otherDevices,
                                                   std::string* error) {
  DiscoveryResult found = DiscoverAndRead(engine, wait, options, {}, NoNode);
  RigInventory& rig = found.inventory;
  AddArtNetDevices(otherDevices, &rig);
  rig.SetOwnAddresses(ReadOwnAddresses());
  const NamedDevice named = rig.ForReaddress(name, DeviceKind::kZoridu);
  if (named.device == nullptr) {
    *error = named.refusal;
    return std::nullopt;
  }
  if (const auto refusal = rig.RefuseNewAddress(*named.device, newAddress, std::nullopt)) {
    *error = *refusal;
    return std::nullopt;
  }
  const Mac mac = named.device->mac;
  const Ipv4 address = named.device->address;
  // Not read: the frame that moves it goes by its MAC, by broadcast.
  const auto unread = [&](const char* why) {
    NodeToReaddress result;
    result.node.address = address;
    result.node.mac = mac;
    result.note = Format(
        "%s %s: its settings were not read; the new address goes to %s by "
        "broadcast",
        FormatIpv4(address).c_str(), why, MacText(mac).c_str());
    return result;
  };
  // On an address shared with another device the read would reach either.
  if (rig.At(address).size() > 1) return unread("answers as more than one device");
  // A node on no subnet of ours (factory settings, say) would be asked
  // through the default route, where it never hears; discovery reached it by broadcast.
  if (!OnALocalSubnet(address)) return unread("is on no subnet of this machine");

  NodeToReaddress result;
  result.node.mac = mac;
  ReadNode(engine, address, options, &result.node);
  engine.Run();
  if (result.node.Answered()) return result;
  if (!result.node.unreachable) {
    *error = FormatIpv4(address) + ": " + result.node.readFailure;
    return std::nullopt;
  }
  // Discovery reached it by broadcast; the frame that moves it goes the same way.
  result.node.mac = mac;
  result.note = Format(
      "%s is %s from here: its settings were not read; the new address goes to "
      "%s by broadcast",
      FormatIpv4(address).c_str(), result.node.readFailure.c_str(), MacText(mac).c_str());
  return result;
}

}  // namespace varnok::rig
