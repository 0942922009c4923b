#include <algorithm>

#include "artnet/rdm_clock.h"

namespace varnok {

namespace {
constexpr std::size_t kStartCodeAt = 24;  // the RDM packet, START Code included
constexpr std::size_t kPdlAt = 47;
constexpr std::size_t kDataAt = 48;
constexpr std::uint8_t kStartCode = 0xCC;
constexpr std::uint8_t kSubStartCode = 0x01;
}  // namespace

std::uint16_t RdmChecksum(ByteView bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint16_t>(sum);
}

// The node reads the RDM packet with its START Code at byte 24, Port ID 0,
// Transaction Number 0 and Net 0; this layout is what it speaks.
Bytes BuildArtRdm(const RdmRequest& request) {
  const std::size_t pdl = std::min<std::size_t>(request.parameterData.size(), 255);
  Bytes out = BuildArtNet(artnet::kOpRdm, Bytes(kDataAt + pdl + 2 - 12, 0));
  out[12] = 0x01;  // RdmVer
  // 13 Filler2, 14-20 Spare1-7, 21 Net, 22 Command (ArProcess): zero.
  out[23] = request.universeLow;  // Address
  out[24] = kStartCode;
  out[25] = kSubStartCode;
  out[26] = static_cast<std::uint8_t>(24 + pdl);  // Message Length
  std::copy(request.destination.begin(), request.destination.end(), &out[27]);
  std::copy(request.source.begin(), request.source.end(), &out[33]);
  // 39 Transaction Number, 40 Port ID, 41 Message Count: zero.
  put_be16(&out[42], request.subDevice);
  out[44] = request.commandClass;
  put_be16(&out[45], request.parameterId);
  out[kPdlAt] = static_cast<std::uint8_t>(pdl);
  std::copy_n(request.parameterData.begin(), pdl, &out[kDataAt]);
  const std::uint16_t sum = RdmChecksum(ByteView(out).subspan(kStartCodeAt, 24 + pdl));
  put_be16(&out[kDataAt + pdl], sum);
  return out;
}

Parsed<ArtRdmView> ParseArtRdm(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpRdm, kDataAt)) return *why;
  if (datagram[kStartCodeAt] != kStartCode) {
    return Rejection{Rejection::Kind::kWrongStartCode, datagram[kStartCodeAt], kStartCode};
  }
  if (datagram[25] != kSubStartCode) {
    return Rejection{Rejection::Kind::kWrongSubStartCode, datagram[25], kSubStartCode};
  }
  const std::size_t pdl = datagram[kPdlAt];
  if (datagram.size() < kDataAt + pdl + 2) return TooShort(datagram.size(), kDataAt + pdl + 2);
  ArtRdmView view;
  view.universeLow = datagram[23];
  std::copy_n(&datagram[27], 6, view.destination.begin());
  std::copy_n(&datagram[33], 6, view.source.begin());
  view.subDevice = get_be16(&datagram[42]);
  view.commandClass = datagram[44];
  view.parameterId = get_be16(&datagram[45]);
  view.parameterData.assign(&datagram[kDataAt], &datagram[kDataAt] + pdl);
  const std::uint16_t sum = RdmChecksum(datagram.subspan(kStartCodeAt, 24 + pdl));
  view.checksumValid = datagram[26] == 24 + pdl && get_be16(&datagram[kDataAt + pdl]) == sum;
  return view;
}

}  // namespace varnok
