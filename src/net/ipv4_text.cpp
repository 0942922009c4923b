#include "net/ipv4_text.h"

#include <array>
#include <cstddef>
#include <optional>

#include "common/text_format.h"

namespace varnok {

namespace {

std::optional<unsigned> DigitValue(char c, unsigned base) {
  unsigned digit;
  if (c >= '0' && c <= '9') {
    digit = static_cast<unsigned>(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    digit = static_cast<unsigned>(c - 'a' + 10);
  } else if (c >= 'A' && c <= 'F') {
    digit = static_cast<unsigned>(c - 'A' + 10);
  } else {
    return std::nullopt;
  }
  if (digit >= base) return std::nullopt;
  return digit;
}

// One number of the dotted text at `pos`: 0x/0X hexadecimal, a leading 0
// octal, otherwise decimal. Stops at the first character that is not a
// digit of its base; nothing when there are no digits or the value does
// not fit 32 bits (the classic conversions wrap here; we reject). A part
// starts with a digit, so leading white space and signs are rejected.
std::optional<std::uint32_t> ReadPart(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
  unsigned base = 10;
  if (text[pos] == '0') {
    base = 8;
    if (pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
      base = 16;
      pos += 2;
      if (pos >= text.size() || !DigitValue(text[pos], 16)) return std::nullopt;  // "0x"
    }
  }
  std::uint64_t value = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    const auto digit = DigitValue(c, base);
    if (!digit) {
      // "08" or "09": a decimal digit that octal does not have is an error,
      // not the end of the number.
      if (c >= '0' && c <= '9') return std::nullopt;
      break;
    }
    value = value * base + *digit;
    if (value > 0xFFFFFFFFu) return std::nullopt;
    ++pos;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<Ipv4> ParseIpv4(std::string_view text) {
  std::array<std::uint32_t, 4> parts{};
  std::size_t count = 0;
  std::size_t pos = 0;
  while (true) {
    if (count == parts.size()) return std::nullopt;
    const auto part = ReadPart(text, pos);
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;  // a part must follow: "1.2." and "1..2" fail in ReadPart
      continue;
    }
    break;
  }
  // Trailing spaces and tabs are tolerated; anything else after the
  // address (the classic Windows conversion also accepts "1.2.3.4 junk")
  // is rejected.
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos != text.size()) return std::nullopt;

  // The last part fills every byte that the earlier parts leave.
  static constexpr std::array<std::uint32_t, 4> kLastPartMax = {0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu,
                                                                0xFFu};
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFFu) return std::nullopt;
  }
  if (parts[count - 1] > kLastPartMax[count - 1]) return std::nullopt;
  Ipv4 address = parts[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address |= parts[i] << (24 - 8 * i);
  return address;
}

std::optional<Ipv4> ParseDottedDecimal(std::string_view text) {
  Ipv4 address = 0;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && pos - start < 3 && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    const std::size_t digits = pos - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    address = address << 8 | value;
  }
  if (pos != text.size()) return std::nullopt;
  return address;
}

std::string FormatIpv4(Ipv4 address) {
  return Format("%d.%d.%d.%d", static_cast<int>(address >> 24),
                static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                static_cast<int>(address & 0xFF));
}

}  // namespace varnok
