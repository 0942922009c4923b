/*
 * Converts between Latin-1 and UTF-8 and measures or cuts UTF-8 text by characters. Utf8Sequence
 * is the one decoder: the strict conversion to Latin-1 fails on whatever it refuses, whereas
 * measuring and cutting step over a refused byte as one character.
 */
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
      // Latin-1 codes equal Unicode code points, so two bytes suffice: 0xE9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// `i` must lie inside the text. `code` may hold a partial value when 0 is returned, so check the
// length first.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length;
  std::uint8_t secondLow = 0x80;
  std::uint8_t secondHigh = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    if (lead == 0xE0) secondLow = 0xA0;   // overlong
    if (lead == 0xED) secondHigh = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    if (lead == 0xF0) secondLow = 0x90;   // overlong
    if (lead == 0xF4) secondHigh = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    // Only the second byte has a narrowed range; later ones take the full 80 to BF.
    const std::uint8_t low = k == 1 ? secondLow : 0x80;
    const std::uint8_t high = k == 1 ? secondHigh : 0xBF;
    if (byte(i + k) < low || byte(i + k) > high) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  return length;
}

std::optional<std::string> Latin1FromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(text, i, code);
    // One unsuitable character refuses the whole text: U+20AC is valid UTF-8 but has no Latin-1
    // byte.
    if (length == 0 || code > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(code));
    i += length;
  }
  return out;
}

namespace {

// The bytes of the character at `i`: a valid sequence, or one stray byte.
std::size_t CharacterAt(std::string_view text, std::size_t i) {
  char32_t code = 0;
  const std::size_t length = Utf8Sequence(text, i, code);
  // Never 0, so loops that advance by this length always end.
  return length == 0 ? 1 : length;
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size(); i += CharacterAt(text, i)) ++width;
  return width;
}

std::string CutToWidth(std::string_view text, std::size_t width) {
  if (DisplayWidth(text) <= width) return std::string(text);
  if (width == 0) return {};
  std::size_t end = 0;
  // Keeps width - 1 characters and leaves the last column for the ellipsis: width 4 keeps three,
  // width 1 none. The text is known to be longer, so `end` stays inside it.
  for (std::size_t kept = 0; kept + 1 < width; ++kept) end += CharacterAt(text, end);
  return std::string(text.substr(0, end)) + "\u2026";
}

}  // namespace varnok
