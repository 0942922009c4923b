// Texts between the network and the user: nodes keep names and labels as
// Latin-1 bytes, the window and the terminal speak UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnok {

// Each byte read as a Latin-1 character, in UTF-8; control characters (C0,
// DEL and C1) become spaces, so no line break, escape or direction override
// from a datagram reaches the window.
std::string DisplayTextFromLatin1(std::string_view bytes);

// Length of the valid UTF-8 sequence at `i` (its code point in `code`), or 0
// when the byte at `i` does not start one: stray continuation bytes,
// overlong forms, surrogates, values past U+10FFFF and cut sequences.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& code);

// The Latin-1 bytes of a UTF-8 text typed by the user, or nothing when it
// holds a character past U+00FF or is not valid UTF-8: a name is sent as
// typed or not at all.
std::optional<std::string> Latin1FromUtf8(std::string_view text);

// The columns a UTF-8 text takes on a terminal: one a character (a byte
// that starts no valid character counts as one), so that a name with letters
// past ASCII lines up like any other.
std::size_t DisplayWidth(std::string_view text);

// The text cut to at most `width` columns, its last one "…" when it was cut.
std::string CutToWidth(std::string_view text, std::size_t width);

}  // namespace varnok
