#include <algorithm>

#include "artnet/artnet_frames.h"

namespace varnok {

namespace {

constexpr std::size_t kAddressSize = 107;

std::uint8_t Switch(const std::optional<std::uint8_t>& value, std::uint8_t mask) {
  return value ? static_cast<std::uint8_t>(artnet::kProgram | (*value & mask)) : artnet::kNoChange;
}

void PutText(std::uint8_t* field, std::size_t fieldSize, std::string_view text) {
  std::copy_n(text.begin(), std::min(text.size(), fieldSize - 1), field);
}

std::string TextAt(ByteView datagram, std::size_t at, std::size_t size) {
  const ByteView field = datagram.subspan(at, size);
  return std::string(field.begin(), std::find(field.begin(), field.end(), std::uint8_t{0}));
}

}  // namespace

Bytes BuildArtAddress(const ArtAddressContent& content) {
  Bytes out = BuildArtNet(artnet::kOpAddress, Bytes(kAddressSize - 12, 0));
  out[12] = Switch(content.net, 0x7F);       // NetSwitch
  out[13] = content.bindIndex;               // BindIndex
  PutText(&out[14], 18, content.shortName);  // ShortName: all zero for no change
  PutText(&out[32], 64, content.longName);   // LongName: all zero for no change
  for (std::size_t i = 0; i < 4; ++i) {
    out[96 + i] = Switch(content.swIn[i], 0x0F);    // SwIn[i]
    out[100 + i] = Switch(content.swOut[i], 0x0F);  // SwOut[i]
  }
  out[104] = Switch(content.subNet, 0x0F);  // SubSwitch
  out[105] = content.acnPriority;           // AcnPriority (SwVideo before Art-Net 4)
  out[106] = content.command;               // Command
  return out;
}

// Programs Net, Sub-Net and the first output port; everything else unchanged.
Bytes BuildArtAddress(std::uint16_t universe15) {
  const unsigned v = universe15 & 0x7FFFu;
  ArtAddressContent content;
  content.net = static_cast<std::uint8_t>(v >> 8);
  content.subNet = static_cast<std::uint8_t>((v >> 4) & 0x0F);
  content.swOut[0] = static_cast<std::uint8_t>(v & 0x0F);
  content.acnPriority = 0;  // our nodes read SwVideo there: 0 shows local data
  return BuildArtAddress(content);
}

Parsed<ArtAddressView> ParseArtAddress(ByteView datagram) {
  // Our nodes read up to SubSwitch: AcnPriority and Command may be cut.
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpAddress, 105)) return *why;
  ArtAddressView view;
  view.netSwitch = datagram[12];
  view.bindIndex = datagram[13];
  view.shortName = TextAt(datagram, 14, 18);
  view.longName = TextAt(datagram, 32, 64);
  std::copy_n(&datagram[96], 4, view.swIn.begin());
  std::copy_n(&datagram[100], 4, view.swOut.begin());
  view.subSwitch = datagram[104];
  if (datagram.size() > 105) view.acnPriority = datagram[105];
  if (datagram.size() > 106) view.command = datagram[106];
  return view;
}

}  // namespace varnok
