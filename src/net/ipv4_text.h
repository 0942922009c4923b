// IPv4 address texts. Addresses are 32-bit values whose most significant
// byte is the first number of the dotted text (a.b.c.d -> a<<24 | ... | d).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

using Ipv4 = std::uint32_t;

inline constexpr Ipv4 kIpv4Error = 0xFFFFFFFFu;  // also 255.255.255.255
inline constexpr Ipv4 kBroadcast = 0xFFFFFFFFu;
inline constexpr Ipv4 kLoopback = 0x7F000001u;

// The classic conversion: a, a.b, a.b.c or a.b.c.d, each part decimal,
// octal (leading 0) or hexadecimal (0x). The last part fills the remaining
// bytes. Anything else, the empty text included, gives kIpv4Error.
Ipv4 ToIpv4(std::string_view text);

// "%d.%d.%d.%d"
std::string FormatIpv4(Ipv4 address);

}  // namespace varnok
