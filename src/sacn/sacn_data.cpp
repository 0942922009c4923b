/*
 * Turns a SacnData into the bytes of a data packet and back. The builder starts from zeroed bytes,
 * lets the root layer helpers write the first 38 bytes, the source name and the flags/length
 * fields, and puts the rest at fixed offsets. The parser checks the size first, then the root,
 * framing and DMP layers in that order, and copies fields out once the layers agree; priority and
 * universe ranges are judged last. Each layer runs to the end of the datagram, so one total size
 * yields all the lengths.
 */
#include <algorithm>

#include "sacn/sacn_frames.h"
#include "sacn/sacn_root_layer.h"

namespace varnok::sacn {
namespace {

constexpr std::size_t kFramingAt = 38;
constexpr std::size_t kDmpAt = 115;
constexpr std::uint8_t kVectorDmpSetProperty = 0x02;
constexpr std::uint8_t kAddressAndDataType = 0xA1;

}  // namespace

Bytes BuildSacnData(const SacnData& data) {
  // Values past 512 are dropped, not refused: 600 values give 512 slots and a 638-byte packet.
  const std::size_t slots = std::min<std::size_t>(data.values.size(), 512);
  const std::size_t total = kDataHeaderSize + slots;
  Bytes d(total, 0);
  WriteRootLayer(d.data(), total, kVectorRootData, data.cid);
  // Framing layer.
  WriteFlagsLength(d.data(), kFramingAt, total);
  put_be32(&d[40], kVectorFramingData);
  WriteSourceName(&d[44], data.sourceName);
  d[108] = data.priority;
  put_be16(&d[109], data.syncAddress);
  d[111] = data.sequence;
  d[112] = data.options;
  put_be16(&d[113], data.universe);
  // DMP layer.
  WriteFlagsLength(d.data(), kDmpAt, total);
  d[117] = kVectorDmpSetProperty;
  d[118] = kAddressAndDataType;
  put_be16(&d[119], 0x0000);                                 // first property address
  put_be16(&d[121], 0x0001);                                 // address increment
  // The start code is counted with the slots, so 512 slots are sent as 513 and no slots as 1.
  put_be16(&d[123], static_cast<std::uint16_t>(1 + slots));  // property value count
  d[125] = data.startCode;
  std::copy_n(data.values.begin(), slots, d.begin() + kDataHeaderSize);
  return d;
}

Parsed<SacnData> ParseSacnData(ByteView datagram) {
  // Both size bounds come before any read, because the fixed offsets below, up to 125, are indexed
  // without further checks.
  if (datagram.size() < kDataHeaderSize) return TooShort(datagram.size(), kDataHeaderSize);
  if (datagram.size() > kDataHeaderSize + 512)
    return Rejection{Rejection::Kind::kLengthMismatch, datagram.size(), kDataHeaderSize + 512};
  if (const auto why = RootLayerMismatch(datagram, kVectorRootData)) return *why;
  if (const auto why = FlagsLengthMismatch(datagram, kFramingAt)) return *why;
  if (const std::uint32_t vector = get_be32(&datagram[40]); vector != kVectorFramingData)
    return Rejection{Rejection::Kind::kWrongVector, vector, kVectorFramingData};
  if (const auto why = FlagsLengthMismatch(datagram, kDmpAt)) return *why;
  if (datagram[117] != kVectorDmpSetProperty)
    return Rejection{Rejection::Kind::kWrongVector, datagram[117], kVectorDmpSetProperty};
  if (datagram[118] != kAddressAndDataType)
    return Rejection{Rejection::Kind::kWrongField, datagram[118], kAddressAndDataType};
  if (const std::uint16_t first = get_be16(&datagram[119]); first != 0)
    return Rejection{Rejection::Kind::kWrongField, first, 0};
  if (const std::uint16_t increment = get_be16(&datagram[121]); increment != 1)
    return Rejection{Rejection::Kind::kWrongField, increment, 1};
  const std::size_t count = get_be16(&datagram[123]);
  // The count covers byte 125, the start code, to the end: a 638-byte datagram must claim 513.
  if (count != datagram.size() - 125)
    return Rejection{Rejection::Kind::kLengthMismatch, count, datagram.size() - 125};

  SacnData data;
  std::copy(&datagram[22], &datagram[38], data.cid.begin());
  data.sourceName = ReadSourceName(&datagram[44]);
  data.priority = datagram[108];
  if (data.priority > kLargestPriority)
    return Rejection{Rejection::Kind::kOutOfRange, data.priority, kLargestPriority};
  data.syncAddress = get_be16(&datagram[109]);
  data.sequence = datagram[111];
  data.options = datagram[112];
  data.universe = get_be16(&datagram[113]);
  if (data.universe == 0 || data.universe > kLargestUniverse)
    return Rejection{Rejection::Kind::kOutOfRange, data.universe, kLargestUniverse};
  data.startCode = datagram[125];
  data.values.assign(datagram.begin() + kDataHeaderSize, datagram.end());
  return data;
}

}  // namespace varnok::sacn
