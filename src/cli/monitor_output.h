// What varnok-cli monitor prints: the universes with their sources as a
// table or JSON, and the 512 levels of one universe, merged and per source.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "monitor/dmx_monitor.h"

namespace varnok::cli {

nlohmann::json UniversesJson(const std::vector<monitor::UniverseView>& universes);
std::string UniversesTable(const std::vector<monitor::UniverseView>& universes);

nlohmann::json LevelsJson(const monitor::UniverseView& universe,
                          const monitor::MergedLevels& merged, bool perSource);
std::string LevelsText(const monitor::UniverseView& universe, const monitor::MergedLevels& merged,
                       bool perSource);

}  // namespace varnok::cli
