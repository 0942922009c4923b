// Writes S-record texts for the tests, so that cases show the record they
// exercise while checksums stay computed rather than copied by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_format.h"

namespace varnok::test {

// A data record of type 1 (two address bytes) or 2 (three) with a correct
// checksum. `countDelta` shifts the count byte away from the data's true
// count (the checksum follows it), for records whose count does not fit.
inline std::string DataRecord(int type, std::uint32_t address,
                              const std::vector<std::uint8_t>& data, int countDelta = 0) {
  const int addressBytes = type == 1 ? 2 : 3;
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

inline std::string S1(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  return DataRecord(1, address, data);
}
inline std::string S2(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  return DataRecord(2, address, data);
}

}  // namespace varnok::test
