/*
 * Decodes an output bit mask into ascending output numbers.
 */
#include "rig/zoridu/node_record.h"

#include "common/text_format.h"

namespace varnok::rig {

std::vector<int> OutputNumbers(std::uint8_t outputBits) {
  std::vector<int> numbers;
  for (int output = 1; output <= 4; ++output) {
    // Bit 0 is output 1: 0x15 gives 1 and 3, bit 4 being ignored.
    if (outputBits & (1u << (output - 1))) numbers.push_back(output);
  }
  return numbers;
}

}  // namespace varnok::rig
