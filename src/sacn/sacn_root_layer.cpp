/*
 * Writes and checks the parts that sACN packets share, and sorts datagrams before or after full
 * parsing. The builders pass a buffer already sized to the whole packet; the mismatch checks
 * return a reason or nothing, so a parser can stop at the first one. KindOf and OriginOf stand
 * apart from that chain: they do their own size checks and look at few fields, so they also work
 * on datagrams a parser would refuse.
 */
#include "sacn/sacn_root_layer.h"

#include <algorithm>
#include <cstring>

namespace varnok::sacn {
namespace {

constexpr std::array<std::uint8_t, 12> kAcnIdentifier = {'A', 'S', 'C', '-', 'E', '1',
                                                         '.', '1', '7', 0,   0,   0};
constexpr std::size_t kNameSize = 64;

}  // namespace

// The top four bits hold the flags and the low twelve the length, counted from the field itself:
// at 16 in a 638-byte packet, 622 is 0x26E and the field 0x726E. The mask keeps a length from
// spilling into the flags, so it must not exceed 4095.
void WriteFlagsLength(std::uint8_t* out, std::size_t at, std::size_t total) {
  put_be16(out + at, static_cast<std::uint16_t>(0x7000 | ((total - at) & 0x0FFF)));
}

void WriteRootLayer(std::uint8_t* out, std::size_t total, std::uint32_t vector, const Cid& cid) {
  put_be16(out + 0, 0x0010);  // preamble size
  put_be16(out + 2, 0x0000);  // post-amble size
  std::copy(kAcnIdentifier.begin(), kAcnIdentifier.end(), out + 4);
  WriteFlagsLength(out, 16, total);
  put_be32(out + 18, vector);
  std::copy(cid.begin(), cid.end(), out + 22);
}

// The caller must know that both bytes at `at` exist. Bytes trailing after the layer fail the
// length test just as missing ones do.
std::optional<Rejection> FlagsLengthMismatch(ByteView datagram, std::size_t at) {
  const std::uint16_t field = get_be16(&datagram[at]);
  const std::size_t flags = field >> 12;
  if (flags != 0x7) return Rejection{Rejection::Kind::kBadFlags, flags, 0x7};
  const std::size_t length = field & 0x0FFF;
  if (length != datagram.size() - at)
    return Rejection{Rejection::Kind::kLengthMismatch, length, datagram.size() - at};
  return std::nullopt;
}

std::optional<Rejection> RootLayerMismatch(ByteView datagram, std::uint32_t vector) {
  if (datagram.size() < kRootLayerSize) return TooShort(datagram.size(), kRootLayerSize);
  if (get_be16(&datagram[0]) != 0x0010 || get_be16(&datagram[2]) != 0x0000 ||
      !std::equal(kAcnIdentifier.begin(), kAcnIdentifier.end(), &datagram[4]))
    return Rejection{Rejection::Kind::kNotAcn, 0, 0};
  if (const auto why = FlagsLengthMismatch(datagram, 16)) return why;
  const std::uint32_t got = get_be32(&datagram[18]);
  if (got != vector) return Rejection{Rejection::Kind::kWrongVector, got, vector};
  return std::nullopt;
}

std::string ReadSourceName(const std::uint8_t* field) {
  // With no zero in the field, find stops at its end and all 64 bytes become the name, one more
  // than WriteSourceName writes.
  const auto* end = std::find(field, field + kNameSize, std::uint8_t{0});
  return std::string(field, end);
}

void WriteSourceName(std::uint8_t* field, const std::string& name) {
  std::memset(field, 0, kNameSize);
  // The last byte stays zero: the name is null-terminated on the wire.
  std::copy_n(name.begin(), std::min(name.size(), kNameSize - 1), field);
}

SacnKind KindOf(ByteView datagram) {
  // The framing vector ends at byte 44.
  if (datagram.size() < 44) return SacnKind::kUnknown;
  const std::uint32_t root = get_be32(&datagram[18]);
  const std::uint32_t framing = get_be32(&datagram[40]);
  // The root vector has to decide first: data and discovery packets both carry 2 as their framing
  // vector.
  if (root == kVectorRootData) return SacnKind::kData;
  if (root == kVectorRootExtended && framing == kVectorExtendedDiscovery)
    return SacnKind::kDiscovery;
  if (root == kVectorRootExtended && framing == kVectorExtendedSynchronization)
    return SacnKind::kSynchronization;
  return SacnKind::kUnknown;
}

SacnOrigin OriginOf(ByteView datagram) {
  SacnOrigin origin;
  if (datagram.size() < kRootLayerSize || get_be16(&datagram[0]) != 0x0010 ||
      !std::equal(kAcnIdentifier.begin(), kAcnIdentifier.end(), &datagram[4]))
    return origin;
  Cid cid;
  std::copy(&datagram[22], &datagram[38], cid.begin());
  origin.cid = cid;
  // The universe occupies bytes 113 and 114, so a datagram cut short after them still names it.
  // Its range is not checked here.
  if (datagram.size() >= 115 && get_be32(&datagram[18]) == kVectorRootData &&
      get_be32(&datagram[40]) == kVectorFramingData)
    origin.universe = get_be16(&datagram[113]);
  return origin;
}

}  // namespace varnok::sacn
