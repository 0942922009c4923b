// printf-style formatting into std::string, for the fixed texts the window shows.
#pragma once

#include <string>

namespace varnok {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%02X " per byte, as the dump line shows datagrams.
std::string HexDump(const unsigned char* data, std::size_t length);

}  // namespace varnok
