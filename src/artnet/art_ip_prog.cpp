#include "artnet/artnet_frames.h"
#include "common/text_format.h"

namespace varnok {

namespace {
constexpr std::size_t kIpProgSize = 34;
}  // namespace

Bytes BuildArtIpProg(std::uint16_t port) {
  // Fillers, ProgIp, ProgSm and spares: zero.
  Bytes out = BuildArtNet(artnet::kOpIpProg, Bytes(kIpProgSize - 12, 0));
  out[14] = 0x81;            // Command: enable programming, program port
  put_be16(&out[24], port);  // ProgPortHi, ProgPortLo
  return out;
}

Parsed<ArtIpProgView> ParseArtIpProg(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpIpProg, 26)) return *why;
  ArtIpProgView view;
  view.command = datagram[14];
  view.port = get_be16(&datagram[24]);
  return view;
}

Bytes BuildArtIpProgReply(Ipv4 address, Ipv4 netmask, std::uint16_t port) {
  // Filler1-4, Status, gateway and spares: zero.
  Bytes out = BuildArtNet(artnet::kOpIpProgReply, Bytes(kIpProgSize - 12, 0));
  put_be32(&out[16], address);  // ProgIpHi ... ProgIpLo
  put_be32(&out[20], netmask);  // ProgSmHi ... ProgSmLo
  put_be16(&out[24], port);     // ProgPortHi, ProgPortLo
  return out;
}

Parsed<ArtIpProgReplyInfo> ParseArtIpProgReply(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpIpProgReply, 26)) return *why;
  ArtIpProgReplyInfo info;
  info.address = get_be32(&datagram[16]);
  info.netmask = get_be32(&datagram[20]);
  info.port = get_be16(&datagram[24]);
  return info;
}

std::string ArtIpProgReplyStatusLine(const ArtIpProgReplyInfo& info) {
  const auto byte = [](Ipv4 v, int shift) { return static_cast<int>((v >> shift) & 0xFF); };
  return Format("Settings OK: IP %d.%d.%d.%d,  NetMask %d.%d.%d.%d,  AnPort %d",
                byte(info.address, 24), byte(info.address, 16), byte(info.address, 8),
                byte(info.address, 0), byte(info.netmask, 24), byte(info.netmask, 16),
                byte(info.netmask, 8), byte(info.netmask, 0), static_cast<int>(info.port));
}

}  // namespace varnok
