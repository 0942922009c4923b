#include <algorithm>

#include "artnet/artnet_frames.h"

namespace varnok {

Bytes BuildArtTodData(std::uint16_t universe, const Uid& uid) {
  // Spare1-6 and BlockCount: zero.
  Bytes out = BuildArtNet(artnet::kOpTodData, Bytes(34 - 12, 0));
  out[12] = 0x01;                                               // RdmVer: E1.20
  out[13] = 0x01;                                               // Port: the first
  out[20] = 0x01;                                               // BindIndex: root device
  out[21] = static_cast<std::uint8_t>((universe >> 8) & 0x7F);  // Net
  out[22] = 0x00;                                               // Command: TodFull
  out[23] = static_cast<std::uint8_t>(universe);                // Address: Sub-Net, Universe
  put_be16(&out[24], 1);                                        // UidTotal
  out[27] = 0x01;                                               // UidCount
  std::copy(uid.begin(), uid.end(), &out[28]);                  // ToD[0]
  return out;
}

// Only the first UID of the table is read; UidCount is not looked at.
Parsed<Uid> ParseArtTodData(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpTodData, 34)) return *why;
  Uid uid;
  std::copy_n(&datagram[28], uid.size(), uid.begin());
  return uid;
}

}  // namespace varnok
