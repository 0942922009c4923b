// A version of two bytes (a node's firmware, its bootloader, an Art-Net
// node's VersInfo), written one way wherever the tool shows one: the main
// window's "Fw Ver 1.07", the rig window's Firmware column and varnok-cli.
#pragma once

#include <cstdint>
#include <string>

namespace varnok {

// The major byte in hex without leading zeros, a dot, the minor byte as two
// hex digits: "1.07", "A.10". The nodes count their versions in hex.
std::string VersionText(std::uint8_t major, std::uint8_t minor);

}  // namespace varnok
