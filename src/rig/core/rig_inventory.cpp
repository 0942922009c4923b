/*
 * Keeps one record per device seen and answers which device a name means, or why a command may not
 * go to it. The replies fill the list, matched on MAC and source address together, so the same MAC
 * from another address makes a second record. The lookups return pointers into that list in a
 * fixed order, and the clash reports and the choice of a device are built on them. Those pointers
 * and the returned references hold only until the next device is added.
 */
#include "rig/core/rig_inventory.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "common/text_format.h"
#include "net/node_address.h"

namespace varnok::rig {

namespace {

// A zero MAC names no device: two nodes that report none do not share one.
bool RealMac(const Mac& mac) { return mac != kNoNode; }

// The named address is left out: it is something the device says, not part of who it is, and Find
// relies on that by passing none.
bool SameDevice(const Device& a, const Device& b) {
  return a.kind == b.kind && a.mac == b.mac && a.address == b.address;
}

std::string Names(const std::vector<const Device*>& devices) {
  std::string text;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    // With three devices the second is preceded by a comma and the third by "and", giving "A, B
    // and C"; with two, only "and" is used.
    if (i > 0) text += i + 1 == devices.size() ? " and " : ", ";
    text += MacText(devices[i]->mac) + " (" + DeviceKindText(devices[i]->kind) + ")";
  }
  return text;
}

}  // namespace

const char* DeviceKindText(DeviceKind kind) {
  return kind == DeviceKind::kZoridu ? "Zoridu node" : "Art-Net node";
}

std::string DeviceText(const Device& device) {
  return Format("%s at %s (%s)", MacText(device.mac).c_str(), FormatIpv4(device.address).c_str(),
                DeviceKindText(device.kind));
}

// Growing the vector may move every record, so a reference or pointer taken earlier must not be
// used after this.
Device& RigInventory::Add(Device device) { return devices_.emplace_back(device); }

const Device& RigInventory::SeenZoridu(const Mac& mac, Ipv4 source) {
  for (Device& device : devices_) {
    if (device.mac != mac || device.address != source) continue;
    // Our node answers ArtPoll too; its discovery reply says what it is.
    device.kind = DeviceKind::kZoridu;
    return device;
  }
  return Add(Device{DeviceKind::kZoridu, mac, source, std::nullopt});
}

const Device& RigInventory::SeenArtNet(const Mac& mac, Ipv4 source, Ipv4 namedAddress) {
  // A node that names no address (0.0.0.0) claims none.
  const std::optional<Ipv4> named =
      namedAddress != source && namedAddress != 0 ? std::optional(namedAddress) : std::nullopt;
  for (Device& device : devices_) {
    if (device.mac != mac || device.address != source) continue;
    // Overwritten by each reply, so a node that starts naming its true source loses the old
    // mismatch. The kind stays as it is: one of our nodes answering ArtPoll is not turned back
    // into an Art-Net node.
    device.namedAddress = named;
    return device;
  }
  return Add(Device{DeviceKind::kArtNet, mac, source, named});
}

void RigInventory::Moved(const Mac& mac, Ipv4 from, Ipv4 to) {
  for (Device& device : devices_) {
    if (device.mac != mac || device.address != from) continue;
    device.address = to;
    // The field holds only an address that differs from the real one. A node that answered from A
    // while naming B, once moved to B, no longer has a mismatch to report.
    if (device.namedAddress == to) device.namedAddress.reset();
  }
}

namespace {

// By MAC, then address: what is said of them reads the same in every run.
std::vector<const Device*> InOrder(std::vector<const Device*> devices) {
  std::sort(devices.begin(), devices.end(), [](const Device* a, const Device* b) {
    return std::tie(a->mac, a->address) < std::tie(b->mac, b->address);
  });
  return devices;
}

}  // namespace

std::vector<const Device*> RigInventory::At(Ipv4 address) const {
  std::vector<const Device*> found;
  for (const Device& device : devices_) {
    if (device.address == address) found.push_back(&device);
  }
  return InOrder(std::move(found));
}

std::vector<const Device*> RigInventory::WithMac(const Mac& mac) const {
  std::vector<const Device*> found;
  for (const Device& device : devices_) {
    if (device.mac == mac) found.push_back(&device);
  }
  return InOrder(std::move(found));
}

const Device* RigInventory::Find(DeviceKind kind, const Mac& mac, Ipv4 address) const {
  for (const Device& device : devices_) {
    if (SameDevice(device, Device{kind, mac, address, std::nullopt})) return &device;
  }
  return nullptr;
}

std::vector<Clash> RigInventory::ClashesOf(const Device& device) const {
  std::vector<Clash> clashes;
  // A pair is reported for one reason at most: same address with different MACs, or same MAC with
  // different addresses. The MAC test skips the zero MAC, but the address test does not, so a node
  // without a MAC still clashes with a neighbour on its address.
  for (const Device& other : devices_) {
    if (SameDevice(other, device)) continue;
    if (other.address == device.address && other.mac != device.mac) {
      clashes.push_back({ClashKind::kSharedAddress, other,
                         Format("%s also answers as %s (%s)", FormatIpv4(device.address).c_str(),
                                MacText(other.mac).c_str(), DeviceKindText(other.kind))});
    } else if (RealMac(device.mac) && other.mac == device.mac && other.address != device.address) {
      clashes.push_back({ClashKind::kSharedMac, other,
                         Format("%s also answers from %s (%s)", MacText(device.mac).c_str(),
                                FormatIpv4(other.address).c_str(), DeviceKindText(other.kind))});
    }
  }
  if (device.namedAddress) {
    clashes.push_back(
        {ClashKind::kNamesAnotherAddress, std::nullopt,
         Format("its ArtPollReply names %s, but it answers from %s",
                FormatIpv4(*device.namedAddress).c_str(), FormatIpv4(device.address).c_str())});
  }
  if (std::find(ownAddresses_.begin(), ownAddresses_.end(), device.address) !=
      ownAddresses_.end()) {
    clashes.push_back({ClashKind::kOwnAddress, std::nullopt,
                       Format("%s is an address of this PC", FormatIpv4(device.address).c_str())});
  }
  return clashes;
}

// Walks the devices in the order they were first seen. The two sets remember which addresses and
// MACs already have their line, so a shared one is reported at its first device and skipped at the
// others.
std::vector<std::string> RigInventory::ClashLines() const {
  std::vector<std::string> lines;
  std::set<Ipv4> sharedAddresses;
  std::set<Mac> sharedMacs;
  for (const Device& device : devices_) {
    const std::vector<const Device*> here = At(device.address);
    std::set<Mac> macsHere;
    for (const Device* d : here) macsHere.insert(d->mac);
    // The insert comes last so that it runs only for an address that is really shared. With three
    // MACs on one address, the first device writes a line naming all three, and for the other two
    // the insert fails and nothing is added.
    if (macsHere.size() > 1 && sharedAddresses.insert(device.address).second) {
      lines.push_back(Format("%s answers as %s: give each device an address of its own",
                             FormatIpv4(device.address).c_str(), Names(here).c_str()));
    }
    std::set<Ipv4> addresses;
    for (const Device* d : WithMac(device.mac)) addresses.insert(d->address);
    if (RealMac(device.mac) && addresses.size() > 1 && sharedMacs.insert(device.mac).second) {
      std::string from;
      // The set gives the addresses in ascending order without repeats; three of them read "A and
      // from B and from C".
      for (const Ipv4 address : addresses) {
        from += (from.empty() ? "" : " and from ") + FormatIpv4(address);
      }
      lines.push_back(Format("%s answers from %s: two devices share one MAC",
                             MacText(device.mac).c_str(), from.c_str()));
    }
    for (const Clash& clash : ClashesOf(device)) {
      // The two shared kinds are left out because the lines above cover them for the whole group,
      // while here they would appear once from each side.
      if (clash.kind == ClashKind::kNamesAnotherAddress || clash.kind == ClashKind::kOwnAddress) {
        lines.push_back(DeviceText(device) + ": " + clash.text);
      }
    }
  }
  return lines;
}

// The name must hold a MAC or an address; the MAC wins if it has both. The result carries either a
// device or a refusal, and the first check that fails decides the text.
NamedDevice RigInventory::Named(const NodeName& name, DeviceKind kind, bool unicast) const {
  NamedDevice result;
  const std::string typed = name.mac ? MacText(*name.mac) : FormatIpv4(name.address.value_or(0));
  const std::vector<const Device*> named = name.mac ? WithMac(*name.mac) : At(*name.address);
  std::set<Ipv4> addresses;
  std::set<Mac> macs;
  // Counted over devices of both kinds, not just the one wanted, so an Art-Net node on the same
  // address also makes one of our nodes ambiguous.
  for (const Device* device : named) {
    addresses.insert(device->address);
    macs.insert(device->mac);
  }
  const auto ofKind = std::find_if(named.begin(), named.end(),
                                   [kind](const Device* device) { return device->kind == kind; });
  if (ofKind == named.end()) {
    result.refusal = Format("%s: no %s answered as it", typed.c_str(), DeviceKindText(kind));
    return result;
  }
  // A real MAC seen at two addresses does not pick one device. The text gives the two lowest
  // addresses, even when there are more.
  if (name.mac && RealMac(*name.mac) && addresses.size() > 1) {
    result.refusal =
        Format("%s answers from %s and from %s: two devices share one MAC; name one by its address",
               typed.c_str(), FormatIpv4(*addresses.begin()).c_str(),
               FormatIpv4(*std::next(addresses.begin())).c_str());
    return result;
  }
  // This holds for a change of address as well: an address with two MACs behind it does not say
  // which one to move. Naming the device by its MAC gets past this point.
  if (name.address && macs.size() > 1) {
    result.refusal = Format("%s answers as %s: give each device an address of its own first",
                            typed.c_str(), Names(named).c_str());
    return result;
  }
  const Device& device = **ofKind;
  const std::vector<const Device*> here = At(device.address);
  const bool sharedAddress =
      std::any_of(here.begin(), here.end(), [&](const Device* d) { return d->mac != device.mac; });
  // Matters for a device named by its MAC, since a shared address used as the name was refused
  // above. A change of address goes on from here.
  if (sharedAddress && unicast) {
    result.refusal = Format(
        "%s answers as %s: nothing can reach one of them alone; move one to an address of "
        "its own first%s",
        FormatIpv4(device.address).c_str(), Names(here).c_str(),
        kind == DeviceKind::kZoridu ? " (set MAC --ip A reaches our node by its MAC)" : "");
    return result;
  }
  // Catches a device named by its address whose MAC also answers elsewhere; named by MAC, it was
  // refused earlier. A unicast command is let through in that case, because the address it goes to
  // still picks out one device.
  if (!unicast && RealMac(device.mac) && WithMac(device.mac).size() > 1) {
    std::set<Ipv4> from;
    for (const Device* d : WithMac(device.mac)) from.insert(d->address);
    if (from.size() > 1) {
      result.refusal = Format("%s answers from more than one address: two devices share one MAC",
                              MacText(device.mac).c_str());
      return result;
    }
  }
  result.device = &device;
  return result;
}

NamedDevice RigInventory::ForUnicast(const NodeName& name, DeviceKind kind) const {
  return Named(name, kind, true);
}

NamedDevice RigInventory::ForReaddress(const NodeName& name, DeviceKind kind) const {
  return Named(name, kind, false);
}

std::optional<std::string> RigInventory::RefuseNewAddress(const Device& mover, Ipv4 newAddress,
                                                          std::optional<Ipv4> netmask) const {
  const std::string text = FormatIpv4(newAddress);
  if (!IsUnicast(newAddress)) return text + " names no single device";
  for (const Device& device : devices_) {
    // Records with the mover's own MAC do not count as taking the address, so giving a device the
    // address it already has is not refused here.
    if (device.address != newAddress || device.mac == mover.mac) continue;
    return Format("%s is taken by %s; choose a free address", text.c_str(),
                  (MacText(device.mac) + " (" + DeviceKindText(device.kind) + ")").c_str());
  }
  if (std::find(ownAddresses_.begin(), ownAddresses_.end(), newAddress) != ownAddresses_.end()) {
    return text + " is an address of this PC; choose a free address";
  }
  if (netmask && !IsHostOfSubnet(newAddress, *netmask)) {
    // Host bits that are all zero mean the network address; otherwise the text says broadcast.
    // Under a mask with 24 bits set, a last byte of 0 is "network" and 255 is "broadcast", and the
    // bit count gives the "/24".
    const bool network = (newAddress & ~*netmask) == 0;
    return Format("%s is the %s address of %s/%d", text.c_str(), network ? "network" : "broadcast",
                  FormatIpv4(newAddress & *netmask).c_str(),
                  static_cast<int>(__builtin_popcount(*netmask)));
  }
  return std::nullopt;
}

}  // namespace varnok::rig
