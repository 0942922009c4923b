#include "firmware/crc32.h"

#include <zlib.h>

namespace varnok {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length) {
  // zlib's crc32 is this CRC; crc32_z takes a length of any size.
  return static_cast<std::uint32_t>(::crc32_z(0UL, data, length));
}

}  // namespace varnok
