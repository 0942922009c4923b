// IPv4 address texts. Addresses are 32-bit values whose most significant
// byte is the first number of the dotted text (a.b.c.d -> a<<24 | ... | d).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok {

using Ipv4 = std::uint32_t;

inline constexpr Ipv4 kBroadcast = 0xFFFFFFFFu;
inline constexpr Ipv4 kLoopback = 0x7F000001u;

// The classic conversion: a, a.b, a.b.c or a.b.c.d, each part decimal,
// octal (leading 0) or hexadecimal (0x). The last part fills the remaining
// bytes. Anything else, the empty text included, gives nothing.
std::optional<Ipv4> ParseIpv4(std::string_view text);

// The one form a person means without doubt: exactly four decimal parts,
// each 0 to 255, without leading zeros ("10.0.0.1", not "010.0.0.1", "10.1"
// or "167772161"). Where a text is read again later (arguments, files), a
// leading zero read as octal would silently name another node.
std::optional<Ipv4> ParseDottedDecimal(std::string_view text);

// "%d.%d.%d.%d"
std::string FormatIpv4(Ipv4 address);

}  // namespace varnok
