// ParseHexBytes, declared in discovery_frames.h: reads the MAC back from a
// device entry text.
#include <optional>

#include "jobproto/discovery_frames.h"

namespace varnok {

namespace {

std::optional<std::uint8_t> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

}  // namespace

int ParseHexBytes(std::string_view text, std::uint8_t* destination, int maxCount) {
  int complete = 0;
  bool pending = false;  // one digit of the current byte already written
  for (const char c : text) {
    if (complete >= maxCount) return complete;
    if (c == ' ') {
      // A blank after a single digit closes that byte with the digit's value.
      if (pending) {
        pending = false;
        ++complete;
      }
      continue;
    }
    const auto digit = HexDigitValue(c);
    if (!digit) return -1;  // bytes already written stay written
    if (pending) {
      destination[complete] = static_cast<std::uint8_t>(destination[complete] * 16 + *digit);
      pending = false;
      ++complete;
    } else {
      destination[complete] = *digit;
      pending = true;
    }
  }
  if (pending) ++complete;
  return complete;
}

}  // namespace varnok
