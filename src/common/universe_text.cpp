/*
 * Converts a port-address to text and back. Parsing tries a plain number first, then the colon
 * form, then both together, and each decimal in them passes through one range-checked helper.
 */
#include "common/universe_text.h"

#include <charconv>

#include "common/text_format.h"

namespace varnok {

std::string UniverseText(std::uint16_t portAddress) {
  const unsigned address = portAddress;
  return Format("%u:%u:%u (%u)", address >> 8, (address >> 4) & 0x0Fu, address & 0x0Fu, address);
}

namespace {

// Decimal digits only, at most `high`.
std::optional<unsigned> Number(std::string_view text, unsigned high) {
  unsigned value = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit without reporting an error, so
  // "12a" is caught only by comparing end.
  if (text.empty() || problem != std::errc{} || end != text.data() + text.size() || value > high) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint16_t> NetSubNetUniverse(std::string_view text) {
  const std::size_t first = text.find(':');
  // Without a first colon, first + 1 wraps to 0 and this search finds nothing either, so one test
  // after both is enough.
  const std::size_t second = text.find(':', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  const auto net = Number(text.substr(0, first), 127);
  const auto subNet = Number(text.substr(first + 1, second - first - 1), 15);
  const auto universe = Number(text.substr(second + 1), 15);
  if (!net || !subNet || !universe) return std::nullopt;
  return static_cast<std::uint16_t>((*net << 8) | (*subNet << 4) | *universe);
}

}  // namespace

std::optional<std::uint16_t> ParseUniverse(std::string_view text) {
  if (const auto number = Number(text, 0x7FFF)) return static_cast<std::uint16_t>(*number);
  const std::size_t open = text.find(" (");
  if (open == std::string_view::npos) return NetSubNetUniverse(text);
  if (text.back() != ')') return std::nullopt;
  const auto parts = NetSubNetUniverse(text.substr(0, open));
  // The 3 takes off " (" and ")": in "1:0:5 (261)" open is 5 and the length 11, leaving three
  // digits. The test for ")" above keeps this from wrapping.
  const auto number = Number(text.substr(open + 2, text.size() - open - 3), 0x7FFF);
  if (!parts || !number || *parts != *number) return std::nullopt;
  return parts;
}

}  // namespace varnok
