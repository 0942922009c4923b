// The simulator and its tests run only where nothing can leave the machine:
// in a private network namespace whose one interface is the loopback.
#pragma once

#include <string>

namespace varnok::sim {

// True when every network interface is "lo". Otherwise false, with the
// names found in *others.
bool OnlyLoopbackInterfaces(std::string* others);

// True when "lo" is up: in a new namespace it starts down, and nothing sent
// over it arrives.
bool LoopbackIsUp();

}  // namespace varnok::sim
