// Writes Motorola S-record texts with their checksums computed, for the
// tests, the fuzz targets and the benchmarks: one record at a time, or a
// whole image the way firmware arrives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text_format.h"

namespace varnok::srec {

// A data record of type 1, 2 or 3 (two, three or four address bytes), with
// no line end. `countDelta` shifts the count byte away from the data's true
// count, for records whose count does not fit; the checksum follows it.
inline std::string DataRecord(int type, std::uint32_t address, ByteView data, int countDelta = 0) {
  const int addressBytes = type + 1;
  const int count = static_cast<int>(data.size()) + addressBytes + 1 + countDelta;
  std::string text = Format("S%d%02X", type, count & 0xFF);
  unsigned sum = static_cast<unsigned>(count);
  for (int i = addressBytes - 1; i >= 0; --i) {
    const unsigned b = (address >> (8 * i)) & 0xFFu;
    text += Format("%02X", b);
    sum += b;
  }
  for (std::uint8_t b : data) {
    text += Format("%02X", b);
    sum += b;
  }
  text += Format("%02X", ~sum & 0xFFu);
  return text;
}
inline std::string DataRecord(int type, std::uint32_t address,
                              const std::vector<std::uint8_t>& data, int countDelta = 0) {
  return DataRecord(type, address, ByteView(data), countDelta);
}

inline std::string S1(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  return DataRecord(1, address, data);
}
inline std::string S2(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  return DataRecord(2, address, data);
}

// A whole image, one record a line: S2 records of 32 data bytes from
// address 0, then the S8 end record.
inline std::string ImageText(ByteView image) {
  constexpr std::size_t kRecordData = 32;
  std::string text;
  for (std::size_t at = 0; at < image.size(); at += kRecordData) {
    const std::size_t n = std::min(kRecordData, image.size() - at);
    text += DataRecord(2, static_cast<std::uint32_t>(at), image.subspan(at, n)) + "\n";
  }
  return text + "S804000000FB\n";
}

}  // namespace varnok::srec
