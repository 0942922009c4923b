// sACN (ANSI E1.31) on the wire: the data packet and E1.31-2016's universe
// discovery packet. One builder and one parser each; the parsers check every
// length, vector and flags/length field and say why they refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/parsed.h"

namespace varnok::sacn {

inline constexpr std::uint16_t kPort = 5568;
inline constexpr std::uint16_t kLargestUniverse = 63999;
inline constexpr std::uint16_t kDiscoveryUniverse = 64214;
inline constexpr std::uint8_t kLargestPriority = 200;
inline constexpr std::uint8_t kStartCodeLevels = 0x00;
inline constexpr std::uint8_t kStartCodeAddressPriority = 0xDD;

// Root layer vectors.
inline constexpr std::uint32_t kVectorRootData = 0x00000004;
inline constexpr std::uint32_t kVectorRootExtended = 0x00000008;
// Framing layer vectors.
inline constexpr std::uint32_t kVectorFramingData = 0x00000002;
inline constexpr std::uint32_t kVectorExtendedSynchronization = 0x00000001;
inline constexpr std::uint32_t kVectorExtendedDiscovery = 0x00000002;

// Options bits of a data packet.
inline constexpr std::uint8_t kOptionPreview = 0x80;
inline constexpr std::uint8_t kOptionStreamTerminated = 0x40;
inline constexpr std::uint8_t kOptionForceSynchronization = 0x20;

inline constexpr std::size_t kDataHeaderSize = 126;  // up to and with the start code
inline constexpr std::size_t kDiscoveryHeaderSize = 120;

using Cid = std::array<std::uint8_t, 16>;

// The multicast group of a universe: 239.255.hi.lo, host order.
inline std::uint32_t MulticastGroup(std::uint16_t universe) {
  return (239u << 24) | (255u << 16) | universe;
}

struct SacnData {
  Cid cid{};
  std::string sourceName;  // up to its first zero, at most 64 bytes
  std::uint8_t priority = 100;
  std::uint16_t syncAddress = 0;
  std::uint8_t sequence = 0;
  std::uint8_t options = 0;
  std::uint16_t universe = 1;
  std::uint8_t startCode = kStartCodeLevels;
  Bytes values;  // the slots after the start code, at most 512

  bool Preview() const { return (options & kOptionPreview) != 0; }
  bool Terminated() const { return (options & kOptionStreamTerminated) != 0; }
};

// 126 bytes plus the slots (at most 512 are written).
Bytes BuildSacnData(const SacnData& data);
// Refuses a datagram whose layers' sizes, vectors or flags are not those of
// a data packet, a priority past 200, a universe outside 1-63999, or more
// than 512 slots.
Parsed<SacnData> ParseSacnData(ByteView datagram);

struct SacnDiscovery {
  Cid cid{};
  std::string sourceName;
  std::uint8_t page = 0;
  std::uint8_t lastPage = 0;
  std::vector<std::uint16_t> universes;  // at most 512 a page, in order
};

// 120 bytes plus two a universe (at most 512 are written).
Bytes BuildSacnDiscovery(const SacnDiscovery& discovery);
Parsed<SacnDiscovery> ParseSacnDiscovery(ByteView datagram);

// What kind of sACN datagram this is, from its root and framing vectors
// alone; the parser of the kind judges the rest.
enum class SacnKind { kData, kDiscovery, kSynchronization, kUnknown };
SacnKind KindOf(ByteView datagram);

// Who sent a datagram the parsers refused, as far as its bytes can say: the
// CID when the root layer's identifier is there, the universe of a data
// packet when its framing layer reaches it.
struct SacnOrigin {
  std::optional<Cid> cid;
  std::optional<std::uint16_t> universe;
};
SacnOrigin OriginOf(ByteView datagram);

}  // namespace varnok::sacn
