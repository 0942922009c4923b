// UDP port 6454: every Art-Net node's port, and the port a Zoridu node hears
// its job frames on unless it was given another.
#pragma once

#include <cstdint>

namespace varnok {

inline constexpr std::uint16_t kArtNetPort = 6454;

}  // namespace varnok
