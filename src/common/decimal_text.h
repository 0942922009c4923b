// Numbers typed by the user: leading white space and one sign are skipped,
// the leading digits are read, and text without digits reads as 0. There is
// no range check; callers keep the low bits their field holds, so the value
// wraps modulo 2^64 instead of saturating.
#pragma once

#include <cstdint>
#include <string_view>

namespace varnok {

std::int64_t ReadDecimal(std::string_view text);

}  // namespace varnok
