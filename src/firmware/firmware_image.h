#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace varnok {

// The memory image of the node's flash that an upload sends.
struct FirmwareImage {
  static constexpr std::int32_t kSize = 0x100000;
  Bytes bytes = Bytes(kSize, 0xFF);  // byte i is node address i
  std::int32_t length = -1;          // ImageLength: bytes to upload, -1 without an image
  std::uint8_t chipClass = 0;        // from the SA06 record
  std::uint32_t imageCrc = 0;        // from the SA06 record
};

}  // namespace varnok
