/*
 * Converts a MAC address to its text form and back, accepting on input more spellings than it
 * writes.
 */
#include "common/mac.h"

#include "common/text_format.h"

namespace varnok {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string MacText(const Mac& mac) {
  return Format("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

std::optional<Mac> ParseMac(std::string_view text) {
  // Six pairs and five separators make 17 characters, which keeps every index below in range.
  if (text.size() != 17) return std::nullopt;
  Mac mac{};
  for (std::size_t i = 0; i < mac.size(); ++i) {
    const int high = HexDigit(text[i * 3]);
    const int low = HexDigit(text[i * 3 + 1]);
    // The last pair has no separator; testing i == 5 first avoids reading text[17].
    const bool separatorOk = i == 5 || text[i * 3 + 2] == ':' || text[i * 3 + 2] == '-';
    if (high < 0 || low < 0 || !separatorOk) return std::nullopt;
    mac[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return mac;
}

}  // namespace varnok
