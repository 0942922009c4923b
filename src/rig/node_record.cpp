/*
 * Formats a MAC as text and lists the outputs set in bits 0 to 3 of a mask: 0x05 gives 1 and 3.
 */
#include "rig/node_record.h"

#include "common/text_format.h"

namespace varnok::rig {

std::string MacText(const Mac& mac) {
  return Format("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

std::vector<int> OutputNumbers(std::uint8_t outputBits) {
  std::vector<int> numbers;
  for (int output = 1; output <= 4; ++output) {
    if (outputBits & (1u << (output - 1))) numbers.push_back(output);
  }
  return numbers;
}

}  // namespace varnok::rig
