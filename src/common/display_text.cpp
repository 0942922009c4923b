#include "common/display_text.h"

#include <cstdint>

namespace varnok {

std::string DisplayTextFromLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto c = static_cast<std::uint8_t>(byte);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (control) {
      out.push_back(' ');
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace varnok
