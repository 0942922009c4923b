/*
 * Turns the monitor's enums and source identifiers into short lower-case texts.
 */
#include <cstdio>

#include "monitor/dmx_monitor.h"

namespace varnok::monitor {

const char* ProtocolWord(Protocol protocol) {
  return protocol == Protocol::kSacn ? "sacn" : "artnet";
}

const char* UniverseStateWord(UniverseState state) {
  switch (state) {
    case UniverseState::kOk:
      return "ok";
    case UniverseState::kConflict:
      return "conflict";
    case UniverseState::kBackedUp:
      return "backed-up";
    case UniverseState::kLost:
      return "lost";
  }
  // The switch has no default, so a compiler can warn of a state without a word; only a value
  // outside the named states gets here.
  return "ok";
}

const char* SourceStateWord(SourceState state) {
  switch (state) {
    case SourceState::kLive:
      return "live";
    case SourceState::kLost:
      return "lost";
    case SourceState::kTerminated:
      return "terminated";
  }
  return "live";
}

std::string CidText(const Cid& cid) {
  std::string text;
  char hex[3];
  for (std::size_t i = 0; i < cid.size(); ++i) {
    // Hyphens before these bytes give the usual UUID grouping of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    std::snprintf(hex, sizeof hex, "%02x", cid[i]);
    text += hex;
  }
  return text;
}

}  // namespace varnok::monitor
