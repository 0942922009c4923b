// Who is on the rig: every device that answered a discovery (ours) or an
// ArtPoll (any maker's), known by who it is — its kind, its MAC and the
// address its replies come from — and the clashes that put its identity in
// doubt. Every command asks it which device a name means before it sends,
// and a new address is judged here against every device of either kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/mac.h"
#include "net/ipv4_text.h"
#include "rig/core/address_checks.h"

namespace varnok::rig {

enum class DeviceKind {
  kZoridu,  // one of our nodes: it answers discovery (and ArtPoll too)
  kArtNet,  // any other maker's Art-Net node: it answers ArtPoll only
};

struct Device {
  DeviceKind kind = DeviceKind::kZoridu;
  Mac mac{};
  Ipv4 address = 0;  // where its replies come from: where commands go
  // The address inside its ArtPollReply, when that differs from `address`;
  // shown beside it, never used instead.
  std::optional<Ipv4> namedAddress;
};

enum class ClashKind {
  kSharedAddress,        // another MAC answers from its address
  kSharedMac,            // its MAC answers from another address too
  kNamesAnotherAddress,  // its ArtPollReply names another address than it came from
  kOwnAddress,           // it answers from one of this PC's own addresses
};

struct Clash {
  ClashKind kind = ClashKind::kSharedAddress;
  std::optional<Device> other;  // the device it clashes with, when there is one
  // "127.0.0.5 also answers as 00:50:C2:00:00:05 (Zoridu node)"
  std::string text;
};

// "Zoridu node" or "Art-Net node".
const char* DeviceKindText(DeviceKind kind);
// "00:50:C2:00:00:05 at 127.0.0.5 (Zoridu node)"
std::string DeviceText(const Device& device);

// A device a command may go to, or why none may.
struct NamedDevice {
  const Device* device = nullptr;
  std::string refusal;  // empty when `device` is set
};

class RigInventory {
 public:
  // This PC's own addresses: no device may answer from or be moved to one.
  void SetOwnAddresses(std::vector<Ipv4> addresses) { ownAddresses_ = std::move(addresses); }

  // A discovery reply of one of our nodes from `source`. An Art-Net device
  // seen before with the same MAC and address is the same node answering
  // ArtPoll: it becomes ours.
  const Device& SeenZoridu(const Mac& mac, Ipv4 source);
  // An ArtPollReply from `source` naming `mac` and `namedAddress` in its
  // body. It never changes a device it does not match on MAC and address:
  // a known MAC from a new address is a second device.
  const Device& SeenArtNet(const Mac& mac, Ipv4 source, Ipv4 namedAddress);
  // The tool moved a device and read it back by its MAC at `to`: the same
  // device, at its new address.
  void Moved(const Mac& mac, Ipv4 from, Ipv4 to);

  const std::vector<Device>& devices() const { return devices_; }
  std::vector<const Device*> At(Ipv4 address) const;
  std::vector<const Device*> WithMac(const Mac& mac) const;
  const Device* Find(DeviceKind kind, const Mac& mac, Ipv4 address) const;
  std::vector<Clash> ClashesOf(const Device& device) const;
  bool InDoubt(const Device& device) const { return !ClashesOf(device).empty(); }
  // One line per clash of the whole rig, each pair once.
  std::vector<std::string> ClashLines() const;

  // The device of `kind` that `name` means, for a command that reaches it
  // by unicast (a read, or a change of anything but its address): refused
  // when the name means two devices, when its MAC answers from two
  // addresses, or when its address is shared with another device (nothing
  // can reach one of two devices on one address).
  NamedDevice ForUnicast(const NodeName& name, DeviceKind kind) const;
  // The same for a change of address, which goes to our nodes by MAC
  // through a broadcast: a shared address is allowed there (moving one of
  // the two away is the way out), two devices with one MAC are not.
  NamedDevice ForReaddress(const NodeName& name, DeviceKind kind) const;

  // Why `mover` may not be given `newAddress`: another device answers
  // from it, it is one of this PC's own addresses, or it is the network or
  // broadcast address of the subnet under `netmask` (when known). Nothing
  // when it may.
  std::optional<std::string> RefuseNewAddress(const Device& mover, Ipv4 newAddress,
                                              std::optional<Ipv4> netmask) const;

 private:
  Device& Add(Device device);
  NamedDevice Named(const NodeName& name, DeviceKind kind, bool unicast) const;

  std::vector<Device> devices_;
  std::vector<Ipv4> ownAddresses_;
};

}  // namespace varnok::rig
