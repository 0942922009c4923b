// An Art-Net port-address (a universe), written one way wherever the tool
// shows one: the rig window's Universe column, its restore question and
// varnok-cli's tables and listings. The JSON keeps the number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok {

// Net:Sub-Net:Universe, then the whole 15-bit number: "1:0:5 (261)". A
// number past 15 bits keeps every bit of its net, so it shows as it came.
std::string UniverseText(std::uint16_t portAddress);

// What a user types back: the number ("261"), Net:Sub-Net:Universe
// ("1:0:5", at most 127:15:15) or the text above, whose two halves must
// agree; nothing for anything else.
std::optional<std::uint16_t> ParseUniverse(std::string_view text);

}  // namespace varnok
