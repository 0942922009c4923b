// The root layer every sACN packet starts with (bytes 0-37), and the
// flags/length field of every layer, written and read in one place.
#pragma once

#include <optional>

#include "common/bytes.h"
#include "common/parsed.h"
#include "sacn/sacn_frames.h"

namespace varnok::sacn {

inline constexpr std::size_t kRootLayerSize = 38;

// Preamble, post-amble, identifier, flags/length, vector and CID; `total` is
// the datagram's size. `out` holds at least 38 bytes.
void WriteRootLayer(std::uint8_t* out, std::size_t total, std::uint32_t vector, const Cid& cid);
// Flags 0x7 and the length of a layer starting at `at` that ends with the datagram.
void WriteFlagsLength(std::uint8_t* out, std::size_t at, std::size_t total);

// Why the first 38 bytes are not a root layer of `vector` fitting the
// datagram; nothing when they are.
std::optional<Rejection> RootLayerMismatch(ByteView datagram, std::uint32_t vector);
// Why the flags/length field at `at` is not 0x7 with the length of the rest
// of the datagram.
std::optional<Rejection> FlagsLengthMismatch(ByteView datagram, std::size_t at);

std::string ReadSourceName(const std::uint8_t* field);  // 64 bytes, up to its first zero
void WriteSourceName(std::uint8_t* field, const std::string& name);

}  // namespace varnok::sacn
