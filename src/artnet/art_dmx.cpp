/*
 * Fills, wraps and reads Art-Net DMX packets; the frame is kept without the 12-byte header, which
 * BuildArtNet puts in front when the packet is built.
 */
#include "artnet/artnet_frames.h"

namespace varnok {

// Offsets inside DmxFrame, which starts at datagram byte 12.
void WriteDmxFrame(DmxFrame& frame, std::uint16_t universe,
                   const std::array<std::uint8_t, 8>& levels) {
  frame[0] = 0x00;                                      // Sequence: not used
  frame[1] = 0x00;                                      // Physical
  // The universe goes low byte first, unlike the length below: 0x0123 becomes 0x23, 0x01.
  frame[2] = static_cast<std::uint8_t>(universe);       // SubUni
  frame[3] = static_cast<std::uint8_t>(universe >> 8);  // Net, all eight bits
  put_be16(&frame[4], 512);                             // Length: 512 channels
  // Only the first eight channels are written; later ones keep what the frame already held.
  for (std::size_t i = 0; i < levels.size(); ++i) frame[6 + i] = levels[i];
}

Bytes BuildArtDmx(const DmxFrame& frame) { return BuildArtNet(artnet::kOpDmx, frame); }

Parsed<ArtDmxView> ParseArtDmx(ByteView datagram) {
  constexpr std::size_t kChannelsAt = 18;
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpDmx, kChannelsAt)) return *why;
  const std::size_t length = get_be16(&datagram[16]);
  if (length > 512) return Rejection{Rejection::Kind::kLengthMismatch, length, 512};
  // A full 512 channels need 530 bytes. Bytes beyond the announced length are accepted but left
  // out of the channels.
  if (datagram.size() < kChannelsAt + length)
    return TooShort(datagram.size(), kChannelsAt + length);
  ArtDmxView view;
  view.sequence = datagram[12];
  view.physical = datagram[13];
  view.universe = static_cast<std::uint16_t>(datagram[14] | (datagram[15] << 8));
  view.channels = datagram.subspan(kChannelsAt, length);
  return view;
}

}  // namespace varnok
