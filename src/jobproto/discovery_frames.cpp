/*
 * Builds and parses the job frames that find nodes on the network and read or change their
 * settings. Builders start from a zero-filled frame of the exact size and write each field at a
 * fixed offset, while parsers let JobFrameMismatch check code and size first and then read the
 * same offsets. The offsets are therefore shared by both directions, and changing one moves the
 * field for sender and reader alike. Nothing is kept between calls, so they may come in any order.
 */
#include "jobproto/discovery_frames.h"

#include <algorithm>

#include "common/text_format.h"
#include "jobproto/job_frame.h"

namespace varnok {

namespace {

// Settings reply offsets; the bytes between the fields are not read.
constexpr std::size_t kFlashFlagsOffset = 3;
// Offsets count from the start of the datagram, the three header bytes included, so the six MAC
// bytes end at 12.
constexpr std::size_t kSettingsMacOffset = 7;
constexpr std::size_t kNetmaskOffset = 17;
constexpr std::size_t kBroadcastOffset = 21;
constexpr std::size_t kAnPortOffset = 25;
constexpr std::size_t kServerOffset = 35;
constexpr std::size_t kGatewayOffset = 39;
// The short form ends right after the two-byte port: 25 + 2 = 27. The full form ends after the
// gateway: 39 + 4 = 43.
constexpr std::size_t kShortSettingsSize = 27;
constexpr std::size_t kFullSettingsSize = 43;

// Frames that name a node by MAC: 3-8 MAC, 9-12 address.
constexpr std::size_t kMacOffset = 3;
constexpr std::size_t kAddressAfterMacOffset = 9;
constexpr std::size_t kAddressedByMacSize = 13;
constexpr std::size_t kAddressCommandSize = 7;  // 3-6 address

void PutMac(std::uint8_t* p, const Mac& mac) { std::copy(mac.begin(), mac.end(), p); }

Mac GetMac(const std::uint8_t* p) {
  Mac mac;
  std::copy(p, p + mac.size(), mac.begin());
  return mac;
}

// Frames of exactly `size` bytes: header written here, fields by the caller.
Bytes EmptyFrame(std::uint8_t code, std::size_t size) {
  // BuildJobFrame puts its three header bytes in front, so they are taken off here: size 13 gives
  // a 10-byte payload and a Length of 11. A size below 3 would wrap around, since the subtraction
  // is unsigned.
  return BuildJobFrame(code, Bytes(size - 3, 0));
}

Bytes BuildAddressedByMac(std::uint8_t code, const Mac& mac, Ipv4 address) {
  Bytes frame = EmptyFrame(code, kAddressedByMacSize);
  PutMac(&frame[kMacOffset], mac);
  put_be32(&frame[kAddressAfterMacOffset], address);
  return frame;
}

Parsed<AddressedByMac> ParseAddressedByMac(ByteView datagram, std::uint8_t code) {
  // This has to come before the fixed-offset reads, which do no bounds check of their own. The
  // size is a minimum: a longer datagram passes and its extra bytes are ignored.
  if (const auto why = JobFrameMismatch(datagram, code, kAddressedByMacSize)) return *why;
  return AddressedByMac{GetMac(&datagram[kMacOffset]), get_be32(&datagram[kAddressAfterMacOffset])};
}

Bytes BuildAddressCommand(std::uint8_t code, Ipv4 address) {
  Bytes frame = EmptyFrame(code, kAddressCommandSize);
  put_be32(&frame[3], address);
  return frame;
}

}  // namespace

Bytes BuildDiscoverRequest() { return BuildJobFrame(job::kDiscoverRequest, {}); }
Bytes BuildSettingsRequest() { return BuildJobFrame(job::kSettingsRequest, {}); }

Bytes BuildSetIpAddress(const Mac& mac, Ipv4 address) {
  return BuildAddressedByMac(job::kSetIpAddress, mac, address);
}
Bytes BuildSetNetmask(const Mac& mac, Ipv4 netmask) {
  return BuildAddressedByMac(job::kSetNetmask, mac, netmask);
}
// This command and the two after it carry no MAC, so the frame itself does not say which node it
// is for.
Bytes BuildSetBroadcast(Ipv4 broadcast) {
  return BuildAddressCommand(job::kSetBroadcast, broadcast);
}
Bytes BuildSetServerAddress(Ipv4 server) {
  return BuildAddressCommand(job::kSetServerAddress, server);
}
Bytes BuildSetGatewayAddress(Ipv4 gateway) {
  return BuildAddressCommand(job::kSetGatewayAddress, gateway);
}

Parsed<AddressedByMac> ParseSetIpAddress(ByteView datagram) {
  return ParseAddressedByMac(datagram, job::kSetIpAddress);
}
Parsed<AddressedByMac> ParseSetNetmask(ByteView datagram) {
  return ParseAddressedByMac(datagram, job::kSetNetmask);
}

Parsed<Ipv4> ParseAddressCommand(ByteView datagram, std::uint8_t code) {
  // Three commands share this layout, so the caller's code is what tells them apart; a frame with
  // another code comes back as a rejection, not as an address.
  if (const auto why = JobFrameMismatch(datagram, code, kAddressCommandSize)) return *why;
  return get_be32(&datagram[3]);
}

Bytes BuildDiscoverReply(const DiscoverReply& reply) {
  return BuildAddressedByMac(job::kDiscoverReply, reply.mac, reply.address);
}

Parsed<DiscoverReply> ParseDiscoverReply(ByteView datagram) {
  const auto fields = ParseAddressedByMac(datagram, job::kDiscoverReply);
  if (!fields) return fields.rejection();
  return DiscoverReply{fields->mac, fields->address};
}

std::string DeviceEntryText(const DiscoverReply& reply) {
  const Ipv4 a = reply.address;
  // Every entry has this one form, so sorting the texts sorts by MAC.
  return MacText(reply.mac) + Format("  IP:%d.%d.%d.%d", static_cast<int>(a >> 24),
                                     static_cast<int>((a >> 16) & 0xFF),
                                     static_cast<int>((a >> 8) & 0xFF), static_cast<int>(a & 0xFF));
}

Bytes BuildSettingsReply(const SettingsReply& reply, bool shortForm) {
  // Bytes that no field below covers keep the zero they get here.
  Bytes frame = EmptyFrame(job::kSettingsReply, shortForm ? kShortSettingsSize : kFullSettingsSize);
  frame[kFlashFlagsOffset] = reply.flashFlags;
  PutMac(&frame[kSettingsMacOffset], reply.mac);
  put_be32(&frame[kNetmaskOffset], reply.netmask);
  put_be32(&frame[kBroadcastOffset], reply.broadcast);
  put_le16(&frame[kAnPortOffset], reply.anPort);  // the one little-endian field here
  // The short frame ends at byte 27, so writing these fields at 35 and 39 would run past it.
  if (!shortForm) {
    // An absent server or gateway goes out as zero in the full form, so ParseSettingsReply returns
    // it as a present value of 0, not as an empty optional.
    put_be32(&frame[kServerOffset], reply.server.value_or(0));
    put_be32(&frame[kGatewayOffset], reply.gateway.value_or(0));
  }
  return frame;
}

Parsed<SettingsReply> ParseSettingsReply(ByteView datagram) {
  // Only the short size is demanded here, so both forms pass; the length decides further down
  // whether server and gateway are read.
  if (const auto why = JobFrameMismatch(datagram, job::kSettingsReply, kShortSettingsSize)) {
    return *why;
  }
  SettingsReply reply;
  reply.flashFlags = datagram[kFlashFlagsOffset];
  reply.mac = GetMac(&datagram[kSettingsMacOffset]);
  reply.netmask = get_be32(&datagram[kNetmaskOffset]);
  reply.broadcast = get_be32(&datagram[kBroadcastOffset]);
  reply.anPort = get_le16(&datagram[kAnPortOffset]);
  // Replies of 38 to 42 bytes would end the gateway past the datagram: both stay empty.
  if (datagram.size() >= kFullSettingsSize) {
    reply.server = get_be32(&datagram[kServerOffset]);
    reply.gateway = get_be32(&datagram[kGatewayOffset]);
  }
  return reply;
}

}  // namespace varnok
