// Small helpers for writing expected datagrams as the tables give them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/bytes.h"

namespace varnok::wire {

// Joins pieces of a datagram in order.
inline Bytes Concat(std::initializer_list<Bytes> pieces) {
  Bytes out;
  for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

inline Bytes Repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

// A text field of `size` bytes, zero-padded.
inline Bytes TextField(std::string_view text, std::size_t size) {
  Bytes out(text.begin(), text.end());
  out.resize(size, 0);
  return out;
}

// "Art-Net\0", the OpCode low byte first, ProtVer 0 14.
inline Bytes ArtNetHeader(std::uint8_t opLow, std::uint8_t opHigh) {
  return {0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00, opLow, opHigh, 0x00, 0x0E};
}

}  // namespace varnok::wire
