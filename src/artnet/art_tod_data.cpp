/*
 * Builds and reads the three Art-Net messages around a port's table of RDM devices: request,
 * control and data. Builders take a zero-filled datagram from BuildArtNet and write fields at
 * offsets counted from the datagram start, so bytes left alone stay zero. Parsers call
 * ArtNetMismatch first, and its size check is what makes the fixed offsets after it readable.
 */
#include <algorithm>

#include "artnet/artnet_frames.h"

namespace varnok {

namespace {
constexpr std::size_t kTodAt = 28;
// Keeps the count within the single UidCount byte; a full block is 28 + 6 * 200 = 1228 bytes.
constexpr std::size_t kMaxUidsPerBlock = 200;
}  // namespace

// UIDs past the 200th are dropped without an error, while uidTotal and blockCount go out as given:
// the caller splits a table of 250 into two blocks and sets uidTotal to 250 itself.
Bytes BuildArtTodData(const ArtTodDataContent& content) {
  const std::size_t count = std::min(content.uids.size(), kMaxUidsPerBlock);
  // Spare1-6: zero.
  Bytes out = BuildArtNet(artnet::kOpTodData, Bytes(kTodAt - 12 + 6 * count, 0));
  out[12] = 0x01;                                                          // RdmVer: E1.20
  out[13] = content.port;                                                  // Port
  out[20] = content.bindIndex;                                             // BindIndex
  // Bits 8-14 go here and the low byte into Address: 0x1234 is sent as 0x12 and 0x34, and bit 15
  // is lost.
  out[21] = static_cast<std::uint8_t>((content.portAddress >> 8) & 0x7F);  // Net
  out[22] = content.command;                                               // Command Response
  out[23] = static_cast<std::uint8_t>(content.portAddress);  // Address: Sub-Net, Universe
  put_be16(&out[24], content.uidTotal);                      // UidTotalHi, UidTotalLo
  out[26] = content.blockCount;                              // BlockCount
  out[27] = static_cast<std::uint8_t>(count);                // UidCount
  for (std::size_t i = 0; i < count; ++i) {
    std::copy(content.uids[i].begin(), content.uids[i].end(), &out[kTodAt + 6 * i]);  // ToD
  }
  return out;
}

Bytes BuildArtTodData(std::uint16_t universe, const Uid& uid) {
  ArtTodDataContent content;
  content.portAddress = universe;
  content.uidTotal = 1;
  content.uids = {uid};
  return BuildArtTodData(content);
}

Parsed<ArtTodDataInfo> ParseArtTodDataTable(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpTodData, kTodAt)) return *why;
  ArtTodDataInfo info;
  info.rdmVersion = datagram[12];
  info.port = datagram[13];
  info.bindIndex = datagram[20];
  info.portAddress = static_cast<std::uint16_t>(((datagram[21] & 0x7Fu) << 8) | datagram[23]);
  info.command = datagram[22];
  info.uidTotal = get_be16(&datagram[24]);
  info.blockCount = datagram[26];
  const std::size_t count = datagram[27];
  if (datagram.size() >= kTodAt + 6) {
    Uid first;
    std::copy_n(&datagram[kTodAt], first.size(), first.begin());
    info.firstSlot = first;
  }
  // The 28-byte minimum checked above keeps this subtraction from wrapping. A partial UID at the
  // end does not count: 45 bytes leave 17, so room is 2, and a UidCount of 3 gives two UIDs with
  // countFits false.
  const std::size_t room = (datagram.size() - kTodAt) / 6;
  info.countFits = count <= room;
  info.uids.resize(std::min(count, room));
  for (std::size_t i = 0; i < info.uids.size(); ++i) {
    std::copy_n(&datagram[kTodAt + 6 * i], 6, info.uids[i].begin());
  }
  return info;
}

// Only the first UID slot is read; UidCount is not looked at.
Parsed<Uid> ParseArtTodData(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpTodData, 34)) return *why;
  // The check for 34 bytes (28 + 6) means the table parse succeeds and fills firstSlot, so both
  // dereferences have a value.
  return *ParseArtTodDataTable(datagram)->firstSlot;
}

Bytes BuildArtTodRequest(std::uint16_t portAddress) {
  // Filler1-2, Spare1-7: zero.
  Bytes out = BuildArtNet(artnet::kOpTodRequest, Bytes(25 - 12, 0));
  out[21] = static_cast<std::uint8_t>((portAddress >> 8) & 0x7F);  // Net
  out[22] = 0x00;                                                  // Command: TodFull
  out[23] = 1;                                                     // AdCount
  out[24] = static_cast<std::uint8_t>(portAddress);                // Address[0]
  return out;
}

Parsed<ArtTodRequestView> ParseArtTodRequest(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpTodRequest, 24)) return *why;
  ArtTodRequestView view;
  view.command = datagram[22];
  // The cap comes before the length test, so an AdCount of 40 needs 24 + 32 = 56 bytes. A count of
  // 0 is accepted and gives no addresses.
  const std::size_t count = std::min<std::size_t>(datagram[23], 32);
  if (datagram.size() < 24 + count) return TooShort(datagram.size(), 24 + count);
  const unsigned net = datagram[21] & 0x7Fu;
  for (std::size_t i = 0; i < count; ++i) {
    view.portAddresses.push_back(static_cast<std::uint16_t>((net << 8) | datagram[24 + i]));
  }
  return view;
}

Bytes BuildArtTodControl(std::uint16_t portAddress, std::uint8_t command) {
  // Filler1-2, Spare1-7: zero.
  Bytes out = BuildArtNet(artnet::kOpTodControl, Bytes(24 - 12, 0));
  out[21] = static_cast<std::uint8_t>((portAddress >> 8) & 0x7F);  // Net
  out[22] = command;                                               // Command
  out[23] = static_cast<std::uint8_t>(portAddress);                // Address
  return out;
}

Parsed<ArtTodControlView> ParseArtTodControl(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpTodControl, 24)) return *why;
  ArtTodControlView view;
  view.portAddress = static_cast<std::uint16_t>(((datagram[21] & 0x7Fu) << 8) | datagram[23]);
  view.command = datagram[22];
  return view;
}

}  // namespace varnok
