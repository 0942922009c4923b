// The interface chosen in the Network menu, kept between runs in the user's
// configuration folder (~/.config/Varnok/Varnok.conf) by QSettings, apart
// from Varnok.cfg, which keeps its two texts and nothing else.
#pragma once

#include <string>

namespace varnok {

// The stored interface name; empty for all interfaces, and when nothing is stored.
std::string LoadChosenInterface();
void SaveChosenInterface(const std::string& name);

}  // namespace varnok
