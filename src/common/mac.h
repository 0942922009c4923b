// A node's Ethernet address, written 00:50:C2:00:00:10 wherever it is shown
// or typed: the window, varnok-cli, the job-frame texts and the simulator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok {

using Mac = std::array<std::uint8_t, 6>;

// In the frames that carry a MAC, six FF bytes name every node and six zero
// bytes none.
inline constexpr Mac kEveryNode = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr Mac kNoNode = {};

// Upper-case hex pairs joined by colons: "00:50:C2:00:00:10".
std::string MacText(const Mac& mac);

// Six pairs of hex digits (either case) with one ':' or '-' between pairs and
// nothing else; nullopt for anything other.
std::optional<Mac> ParseMac(std::string_view text);

}  // namespace varnok
