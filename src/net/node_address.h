// Who a command is for. Every send that changes a node asks here whether its
// destination names exactly one node, so that an empty or mistyped field
// can never turn into a broadcast.
#pragma once

#include <optional>
#include <string_view>

#include "net/ipv4_text.h"

namespace varnok {

// Not 0.0.0.0, not 255.255.255.255, not multicast (224.0.0.0/4).
bool IsUnicast(Ipv4 address);

// The address a text names when it names one node; nothing otherwise.
std::optional<Ipv4> UnicastFromText(std::string_view text);

}  // namespace varnok
