/*
 * Builds and reads the Art-Net packets that program a node's IP settings, and the node's replies.
 * Builders start from a zeroed 34-byte packet and write fields at their offsets from the
 * datagram's start, so spare bytes stay zero. Parsers insist on the first 26 bytes, up to the
 * port, and take later fields only when the datagram reaches them.
 */
#include "artnet/artnet_frames.h"
#include "common/text_format.h"

namespace varnok {

namespace {
constexpr std::size_t kIpProgSize = 34;
constexpr std::uint8_t kReplyDhcpBit = 0x40;  // Status of ArtIpProgReply
}  // namespace

Bytes BuildArtIpProg(const ArtIpProgContent& content) {
  // Filler1, Filler2, Filler4 and the spares: zero.
  Bytes out = BuildArtNet(artnet::kOpIpProg, Bytes(kIpProgSize - 12, 0));
  out[14] = content.command;            // Command
  put_be32(&out[16], content.address);  // ProgIpHi ... ProgIpLo
  put_be32(&out[20], content.netmask);  // ProgSmHi ... ProgSmLo
  put_be16(&out[24], content.port);     // ProgPortHi, ProgPortLo
  put_be32(&out[26], content.gateway);  // ProgDgHi ... ProgDgLo
  return out;
}

// Programs the port alone: the command carries just the enable and port bits, and the other
// settings are sent as zero.
Bytes BuildArtIpProg(std::uint16_t port) {
  return BuildArtIpProg(
      ArtIpProgContent{artnet::kIpProgEnable | artnet::kIpProgPort, 0, 0, 0, port});
}

Parsed<ArtIpProgView> ParseArtIpProg(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpIpProg, 26)) return *why;
  ArtIpProgView view;
  view.command = datagram[14];
  view.address = get_be32(&datagram[16]);
  view.netmask = get_be32(&datagram[20]);
  view.port = get_be16(&datagram[24]);
  // The gateway fills bytes 26 to 29; a shorter request leaves the view's initial value.
  if (datagram.size() >= 30) view.gateway = get_be32(&datagram[26]);
  return view;
}

Bytes BuildArtIpProgReply(const ArtIpProgReplyInfo& content) {
  // Filler1-4 and the spares: zero.
  Bytes out = BuildArtNet(artnet::kOpIpProgReply, Bytes(kIpProgSize - 12, 0));
  put_be32(&out[16], content.address);                         // ProgIpHi ... ProgIpLo
  put_be32(&out[20], content.netmask);                         // ProgSmHi ... ProgSmLo
  put_be16(&out[24], content.port);                            // ProgPortHi, ProgPortLo
  out[26] = content.dhcp.value_or(false) ? kReplyDhcpBit : 0;  // Status
  // Two bytes later than in the request, because the status byte comes first here.
  put_be32(&out[28], content.gateway.value_or(0));             // ProgDgHi ... ProgDgLo
  return out;
}

Bytes BuildArtIpProgReply(Ipv4 address, Ipv4 netmask, std::uint16_t port) {
  return BuildArtIpProgReply(ArtIpProgReplyInfo{address, netmask, port, {}, {}});
}

Parsed<ArtIpProgReplyInfo> ParseArtIpProgReply(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpIpProgReply, 26)) return *why;
  ArtIpProgReplyInfo info;
  info.address = get_be32(&datagram[16]);
  info.netmask = get_be32(&datagram[20]);
  info.port = get_be16(&datagram[24]);
  // Empty means the reply was too short to tell, which differs from DHCP being off. A 28-byte
  // reply gives the DHCP state but no gateway.
  if (datagram.size() >= 27) info.dhcp = (datagram[26] & kReplyDhcpBit) != 0;
  if (datagram.size() >= 32) info.gateway = get_be32(&datagram[28]);
  return info;
}

std::string ArtIpProgReplyStatusLine(const ArtIpProgReplyInfo& info) {
  // Picks one octet, the highest at shift 24: for 0x0A010203, shift 16 gives 1.
  const auto byte = [](Ipv4 v, int shift) { return static_cast<int>((v >> shift) & 0xFF); };
  return Format("Settings OK: IP %d.%d.%d.%d,  NetMask %d.%d.%d.%d,  AnPort %d",
                byte(info.address, 24), byte(info.address, 16), byte(info.address, 8),
                byte(info.address, 0), byte(info.netmask, 24), byte(info.netmask, 16),
                byte(info.netmask, 8), byte(info.netmask, 0), static_cast<int>(info.port));
}

}  // namespace varnok
