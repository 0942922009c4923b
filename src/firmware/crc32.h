#pragma once

#include <cstddef>
#include <cstdint>

namespace varnok {

// CRC-32 of IEEE 802.3 (reflected 0xEDB88320, preset and final complement),
// computed by zlib.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t length);

}  // namespace varnok
