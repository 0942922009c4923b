/*
 * Turns typed text into setting values and gives a one-line reason for what it refuses. Text is
 * parsed first and then held to the range or the rule of its setting. `*error` is written only on
 * failure, so callers must pass a valid pointer and look at the returned optional, not at the
 * string, to learn whether a check passed.
 */
#include "rig/zoridu/argument_checks.h"

#include <algorithm>
#include <bit>
#include <charconv>

#include "common/text_format.h"
#include "common/universe_text.h"
#include "net/network_interfaces.h"
#include "net/node_address.h"
#include "rig/core/address_checks.h"

namespace varnok::rig {

namespace {

constexpr const char* kAddressForm = "(four numbers 0 to 255, such as 192.168.0.10)";

// Decimal digits only, within [low, high].
std::optional<unsigned> WholeNumber(std::string_view text, unsigned low, unsigned high) {
  unsigned value = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so the end is compared too: "12x"
  // fails there, and "+1", "-1" and " 1" yield no number. A value too big for unsigned sets
  // `problem`. Leading zeros are accepted, so "007" is 7.
  if (text.empty() || problem != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Ipv4> CheckAddressSetting(Setting setting, std::string_view text,
                                        std::string* error) {
  const std::string name = SettingName(setting);
  const std::optional<Ipv4> address = ParseDottedDecimal(text);
  if (!address) {
    *error = name + ": " + Quoted(text) + " is not an IPv4 address " + kAddressForm;
    return std::nullopt;
  }
  switch (setting) {
    case Setting::kAddress:
      if (!IsUnicast(*address)) {
        *error = name + ": " + Quoted(text) + " is not the address of one node";
        return std::nullopt;
      }
      break;
    case Setting::kNetmask:
      if (!IsContiguousNetmask(*address)) {
        *error = name + ": " + FormatIpv4(*address) + " is not a netmask (ones, then zeros)";
        return std::nullopt;
      }
      // A netmask has to pass the zero test below as well, so it shares the broadcast case.
      [[fallthrough]];
    case Setting::kBroadcast:
      if (*address == 0) {
        *error = name + ": 0.0.0.0 is not allowed";
        return std::nullopt;
      }
      break;
    case Setting::kServer:
    case Setting::kGateway:
      if (*address == kBroadcast) {
        *error = name + ": 255.255.255.255 is not allowed";
        return std::nullopt;
      }
      break;
    // Other settings have no rule beyond being a well-formed address.
    default:
      break;
  }
  return address;
}

std::optional<std::uint16_t> CheckArtNetPort(std::string_view text, std::string* error) {
  const auto port = WholeNumber(text, 1, 65535);
  if (!port) {
    *error = "artnet_port: " + Quoted(text) + " is not a port from 1 to 65535";
    return std::nullopt;
  }
  // The range check has already capped the value at 65535, so the cast loses nothing.
  return static_cast<std::uint16_t>(*port);
}

std::optional<std::uint16_t> CheckUniverse(std::string_view text, std::string* error) {
  // Also as the tables show it, so a shown universe can be typed back.
  const std::optional<std::uint16_t> universe = ParseUniverse(text);
  if (!universe) {
    *error = "universe: " + Quoted(text) +
             " is not a port-address from 0 to 32767 or NET:SUB:UNI (127:15:15 at most)";
  }
  return universe;
}

std::optional<std::uint8_t> CheckOutputs(std::string_view text, std::string* error) {
  if (text == "none") return std::uint8_t{0};
  // Items between commas, each one or more numbers between spaces; an
  // empty item ("", "1,,2", "1,") is a slip, not "no outputs".
  std::uint8_t bits = 0;
  bool valid = true;
  std::size_t at = 0;
  while (valid) {
    // Without a further comma, find returns npos and min turns it into the end of the text, making
    // the rest the last item.
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view item = text.substr(at, comma - at);
    std::size_t numbers = 0;
    for (std::size_t pos = 0; valid && pos < item.size();) {
      const std::size_t end = std::min(item.find(' ', pos), item.size());
      // Zero width means a leading or doubled space, which is skipped and not counted as a number.
      if (end > pos) {
        const auto output = WholeNumber(item.substr(pos, end - pos), 1, 4);
        valid = output.has_value();
        // Output n sets bit n - 1: "1,3" gives 1 | 4 = 5. Naming an output twice changes nothing.
        if (valid) bits = static_cast<std::uint8_t>(bits | (1u << (*output - 1)));
        ++numbers;
      }
      pos = end + 1;
    }
    valid = valid && numbers > 0;
    // Leaving here keeps `at` within the text, as substr throws beyond its end. For "1," the comma
    // is at 1 and `at` becomes 2, the text's size; the next item is then empty and makes the list
    // invalid.
    if (comma == text.size()) break;
    at = comma + 1;
  }
  if (!valid) {
    *error = "outputs: " + Quoted(text) + " is not a list of outputs 1 to 4 (or none)";
    return std::nullopt;
  }
  return bits;
}

}  // namespace varnok::rig
