// Texts that come from the network, made fit for the window.
#pragma once

#include <string>
#include <string_view>

namespace varnok {

// Each byte read as a Latin-1 character, in UTF-8; control characters (C0,
// DEL and C1) become spaces, so no line break, escape or direction override
// from a datagram reaches the window.
std::string DisplayTextFromLatin1(std::string_view bytes);

}  // namespace varnok
