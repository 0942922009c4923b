#include <algorithm>

#include "artnet/rdm_clock.h"

namespace varnok {

namespace {
constexpr std::size_t kPacketAt = 24;  // the RDM packet; our nodes' layout has its START Code here
constexpr std::size_t kPdlAt = 47;
constexpr std::size_t kDataAt = 48;
}  // namespace

// The node reads the RDM packet with its START Code at byte 24, Port ID 0,
// Transaction Number 0 and Net 0; this layout is what it speaks.
Bytes BuildArtRdm(const RdmRequest& request) {
  RdmPacket packet;
  packet.destination = request.destination;
  packet.source = request.source;
  packet.subDevice = request.subDevice;
  packet.commandClass = request.commandClass;
  packet.parameterId = request.parameterId;
  packet.parameterData.assign(
      request.parameterData.begin(),
      request.parameterData.begin() +
          static_cast<std::ptrdiff_t>(std::min<std::size_t>(request.parameterData.size(), 255)));
  Bytes out = BuildArtNet(artnet::kOpRdm, Bytes(kPacketAt - 12, 0));
  out[12] = 0x01;  // RdmVer
  // 13 Filler2, 14-20 Spare1-7, 21 Net, 22 Command (ArProcess): zero.
  out[23] = request.universeLow;  // Address
  const Bytes rdmPacket = BuildRdmPacket(packet);
  out.insert(out.end(), rdmPacket.begin(), rdmPacket.end());
  return out;
}

// The simulated node's reading of our layout: a bad checksum is reported, not refused.
Parsed<ArtRdmView> ParseArtRdm(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpRdm, kDataAt)) return *why;
  if (datagram[kPacketAt] != rdm::kStartCode) {
    return Rejection{Rejection::Kind::kWrongStartCode, datagram[kPacketAt], rdm::kStartCode};
  }
  if (datagram[25] != rdm::kSubStartCode) {
    return Rejection{Rejection::Kind::kWrongSubStartCode, datagram[25], rdm::kSubStartCode};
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
  view.checksumValid = ParseRdmPacket(datagram.subspan(kPacketAt, 26 + pdl)).has_value();
  return view;
}

Bytes BuildStandardArtRdm(std::uint16_t portAddress, ByteView rdmPacket) {
  Bytes out = BuildArtNet(artnet::kOpRdm, Bytes(kPacketAt - 12, 0));
  out[12] = 0x01;  // RdmVer: E1.20
  // 13 Filler2, 14-20 Spare1-7: zero.
  out[21] = static_cast<std::uint8_t>((portAddress >> 8) & 0x7F);  // Net
  out[22] = 0x00;                                                  // Command: ArProcess
  out[23] = static_cast<std::uint8_t>(portAddress);                // Address
  if (!rdmPacket.empty()) out.insert(out.end(), rdmPacket.begin() + 1, rdmPacket.end());
  return out;
}

Parsed<StandardArtRdmView> ParseStandardArtRdm(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpRdm, kPacketAt + 1)) return *why;
  StandardArtRdmView view;
  view.rdmVersion = datagram[12];
  view.portAddress = static_cast<std::uint16_t>(((datagram[21] & 0x7Fu) << 8) | datagram[23]);
  view.command = datagram[22];
  view.rdmPacket.reserve(datagram.size() - kPacketAt + 1);
  view.rdmPacket.push_back(rdm::kStartCode);
  view.rdmPacket.insert(view.rdmPacket.end(), datagram.begin() + kPacketAt, datagram.end());
  return view;
}

}  // namespace varnok
