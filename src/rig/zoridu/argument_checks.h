// Checks of what a user types (and of what a backup file holds): every
// address text goes through ParseDottedDecimal, so a text that is not an
// address is an error here and never becomes 255.255.255.255 on the wire,
// and "010" is never read as 8. Each check
// returns the value, or nothing with a one-line reason in *error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jobproto/discovery_frames.h"
#include "rig/core/address_checks.h"
#include "rig/zoridu/setting.h"

namespace varnok::rig {

// An address for one of the address settings (ip, netmask, broadcast,
// server, gateway). The node's own address must name one node; a netmask
// (ones, then zeros) or broadcast address may be 255.255.255.255 but not
// 0.0.0.0; a server or gateway may be 0.0.0.0 (none) but not
// 255.255.255.255.
std::optional<Ipv4> CheckAddressSetting(Setting setting, std::string_view text, std::string* error);

std::optional<std::uint16_t> CheckArtNetPort(std::string_view text, std::string* error);
std::optional<std::uint16_t> CheckUniverse(std::string_view text, std::string* error);
// "1,3", "1 2 4", "1, 3" or "none": the output bits.
std::optional<std::uint8_t> CheckOutputs(std::string_view text, std::string* error);

}  // namespace varnok::rig
