// Frames of discovery and network settings, in both directions (the
// simulated node builds the replies with the same code the tool parses).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/mac.h"
#include "common/parsed.h"
#include "net/ipv4_text.h"

namespace varnok {

Bytes BuildDiscoverRequest();                           // 00 01 BE
Bytes BuildSettingsRequest();                           // 00 01 CC
Bytes BuildSetIpAddress(const Mac& mac, Ipv4 address);  // 13 bytes, C0
Bytes BuildSetNetmask(const Mac& mac, Ipv4 netmask);    // 13 bytes, C2
Bytes BuildSetBroadcast(Ipv4 broadcast);                // 7 bytes, C6
Bytes BuildSetServerAddress(Ipv4 server);               // 7 bytes, CE
Bytes BuildSetGatewayAddress(Ipv4 gateway);             // 7 bytes, D0

// Requests as the node reads them; nothing when too short or another code.
struct AddressedByMac {
  Mac mac{};
  Ipv4 address = 0;
};
Parsed<AddressedByMac> ParseSetIpAddress(ByteView datagram);
Parsed<AddressedByMac> ParseSetNetmask(ByteView datagram);
// SetBroadcast, SetServerAddress, SetGatewayAddress: the address of bytes 3-6.
Parsed<Ipv4> ParseAddressCommand(ByteView datagram, std::uint8_t code);

struct DiscoverReply {
  Mac mac{};
  Ipv4 address = 0;
};
Bytes BuildDiscoverReply(const DiscoverReply& reply);         // 13 bytes, BF
Parsed<DiscoverReply> ParseDiscoverReply(ByteView datagram);  // needs 13 bytes

// "%02X:%02X:%02X:%02X:%02X:%02X  IP:%d.%d.%d.%d"
std::string DeviceEntryText(const DiscoverReply& reply);

struct SettingsReply {
  std::uint8_t flashFlags = 0;
  Mac mac{};
  Ipv4 netmask = 0;
  Ipv4 broadcast = 0;
  std::uint16_t anPort = 0;
  std::optional<Ipv4> server;  // only when all 43 bytes arrived
  std::optional<Ipv4> gateway;
};
// 43 bytes with server and gateway, 27 bytes in the short form.
Bytes BuildSettingsReply(const SettingsReply& reply, bool shortForm);
// Nothing under 27 bytes; server and gateway only from 43 bytes on.
Parsed<SettingsReply> ParseSettingsReply(ByteView datagram);

// Pairs of hex digits into bytes; blanks skipped, another character stops.
// Returns the number of complete bytes (0 or less after a stop).
int ParseHexBytes(std::string_view text, std::uint8_t* destination, int maxCount);

}  // namespace varnok
