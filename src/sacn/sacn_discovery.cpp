/*
 * Packs one page of a source's universe list into a discovery packet and reads it back. Building
 * fills the root, framing and list layers from one total size. Parsing settles the size before it
 * touches a byte, then checks the layers from the outside in and reads the list last.
 */
#include <algorithm>

#include "sacn/sacn_frames.h"
#include "sacn/sacn_root_layer.h"

namespace varnok::sacn {
namespace {

constexpr std::size_t kFramingAt = 38;
constexpr std::size_t kListAt = 112;
constexpr std::uint32_t kVectorUniverseList = 0x00000001;
constexpr std::size_t kLargestList = 512;

}  // namespace

Bytes BuildSacnDiscovery(const SacnDiscovery& discovery) {
  const std::size_t count = std::min(discovery.universes.size(), kLargestList);
  // Three universes give 126 bytes: the framing length is then 126 - 38 = 88 and the list length
  // 126 - 112 = 14.
  const std::size_t total = kDiscoveryHeaderSize + 2 * count;
  Bytes d(total, 0);
  WriteRootLayer(d.data(), total, kVectorRootExtended, discovery.cid);
  WriteFlagsLength(d.data(), kFramingAt, total);
  put_be32(&d[40], kVectorExtendedDiscovery);
  WriteSourceName(&d[44], discovery.sourceName);
  // Bytes 108-111 are reserved and stay zero.
  WriteFlagsLength(d.data(), kListAt, total);
  put_be32(&d[114], kVectorUniverseList);
  d[118] = discovery.page;
  d[119] = discovery.lastPage;
  for (std::size_t i = 0; i < count; ++i)
    put_be16(&d[kDiscoveryHeaderSize + 2 * i], discovery.universes[i]);
  return d;
}

Parsed<SacnDiscovery> ParseSacnDiscovery(ByteView datagram) {
  if (datagram.size() < kDiscoveryHeaderSize)
    return TooShort(datagram.size(), kDiscoveryHeaderSize);
  const std::size_t listBytes = datagram.size() - kDiscoveryHeaderSize;
  // A universe takes two bytes, so an odd remainder is refused. The expected size reported is the
  // whole list that fits below it, capped at 512 entries: 125 bytes reports 124, and 1146 reports
  // 1144.
  if (listBytes % 2 != 0 || listBytes / 2 > kLargestList)
    return Rejection{Rejection::Kind::kLengthMismatch, datagram.size(),
                     kDiscoveryHeaderSize + 2 * std::min(listBytes / 2, kLargestList)};
  if (const auto why = RootLayerMismatch(datagram, kVectorRootExtended)) return *why;
  if (const auto why = FlagsLengthMismatch(datagram, kFramingAt)) return *why;
  if (const std::uint32_t vector = get_be32(&datagram[40]); vector != kVectorExtendedDiscovery)
    return Rejection{Rejection::Kind::kWrongVector, vector, kVectorExtendedDiscovery};
  if (const auto why = FlagsLengthMismatch(datagram, kListAt)) return *why;
  if (const std::uint32_t vector = get_be32(&datagram[114]); vector != kVectorUniverseList)
    return Rejection{Rejection::Kind::kWrongVector, vector, kVectorUniverseList};

  SacnDiscovery discovery;
  std::copy(&datagram[22], &datagram[38], discovery.cid.begin());
  discovery.sourceName = ReadSourceName(&datagram[44]);
  discovery.page = datagram[118];
  discovery.lastPage = datagram[119];
  // Equal numbers pass: page 0 with last page 0 is a list that fits on one page.
  if (discovery.page > discovery.lastPage)
    return Rejection{Rejection::Kind::kOutOfRange, discovery.page, discovery.lastPage};
  // The even size checked above keeps the second byte of each read inside the datagram; a bare
  // 120-byte header gives an empty list.
  for (std::size_t at = kDiscoveryHeaderSize; at < datagram.size(); at += 2)
    discovery.universes.push_back(get_be16(&datagram[at]));
  return discovery;
}

}  // namespace varnok::sacn
