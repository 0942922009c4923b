#include <algorithm>

#include "artnet/artnet_frames.h"

namespace varnok {

namespace {
constexpr std::uint8_t kProgram = 0x80;   // bit 7 of a switch: take the value
constexpr std::uint8_t kNoChange = 0x7F;  // a port switch left as it is
}  // namespace

// Programs Net, Sub-Net and the first output port; everything else unchanged.
Bytes BuildArtAddress(std::uint16_t universe15) {
  const unsigned v = universe15 & 0x7FFFu;
  // BindIndex, ShortName, LongName (empty: no change), SwVideo, Command (AcNone): zero.
  Bytes out = BuildArtNet(artnet::kOpAddress, Bytes(107 - 12, 0));
  out[12] = static_cast<std::uint8_t>(kProgram | (v >> 8));            // NetSwitch
  std::fill(&out[96], &out[100], kNoChange);                           // SwIn[0..3]
  out[100] = static_cast<std::uint8_t>(kProgram | (v & 0x0F));         // SwOut[0]
  std::fill(&out[101], &out[104], kNoChange);                          // SwOut[1..3]
  out[104] = static_cast<std::uint8_t>(kProgram | ((v >> 4) & 0x0F));  // SubSwitch
  return out;
}

Parsed<ArtAddressView> ParseArtAddress(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpAddress, 105)) return *why;
  ArtAddressView view;
  view.netSwitch = datagram[12];
  view.swOut0 = datagram[100];
  view.subSwitch = datagram[104];
  return view;
}

}  // namespace varnok
