// How the values of the settings with a shape of their own are written:
// the AutoPatch settings and the outputs as text, the AutoPatch settings as
// JSON and back. The setting table, the listings and backups share them.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "rig/zoridu/node_record.h"

namespace varnok::rig {

std::string AutoPatchText(const AutoPatchSettings& settings);
std::string OutputsText(std::uint8_t outputBits);  // "1,3" or "none"

nlohmann::json AutoPatchJson(const AutoPatchSettings& settings);
// The settings of AutoPatchJson; nothing when a field is missing or out of
// range.
std::optional<AutoPatchSettings> ParseAutoPatchJson(const nlohmann::json& json);

}  // namespace varnok::rig
