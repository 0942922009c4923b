/*
 * Writes AutoPatch settings and output bits as text, and AutoPatch settings as JSON and back. The
 * JSON writer and parser share key names, so a key changed in one must change in the other.
 * Parsing is all or nothing: settings are built only after every field has passed.
 */
#include "rig/zoridu/setting_values.h"

#include "common/text_format.h"
#include "jobproto/dmx_frames.h"

namespace varnok::rig {

using json = nlohmann::json;

std::string AutoPatchText(const AutoPatchSettings& s) {
  return Format(
      "mode_1=%d mode_2=%d speed=%d buffer_steps=%d low_threshold=%d high_threshold=%d "
      "gamma=%s post_mbi=%s",
      s.Mode1(), s.Mode2(), s.Speed(), s.bufferSteps, s.lowThreshold, s.highThreshold,
      s.Gamma() ? "on" : "off", s.PostMbi() ? "on" : "off");
}

// Outputs 1 and 3 give "1,3"; the comma goes before each number but the first. No outputs give
// "none" instead of an empty text.
std::string OutputsText(std::uint8_t outputBits) {
  std::string text;
  for (const int output : OutputNumbers(outputBits)) {
    if (!text.empty()) text += ",";
    text += std::to_string(output);
  }
  return text.empty() ? "none" : text;
}

json AutoPatchJson(const AutoPatchSettings& s) {
  return json{{"mode_1", s.Mode1()},
              {"mode_2", s.Mode2()},
              {"speed", s.Speed()},
              {"buffer_steps", s.bufferSteps},
              {"low_threshold", s.lowThreshold},
              {"high_threshold", s.highThreshold},
              {"gamma", s.Gamma()},
              {"post_mbi", s.PostMbi()}};
}

std::optional<AutoPatchSettings> ParseAutoPatchJson(const json& a) {
  const auto field = [&](const char* key, unsigned high) -> std::optional<unsigned> {
    // The order matters: operator[] on a const object needs the key to exist, so contains comes
    // first.
    if (!a.is_object() || !a.contains(key) || !a[key].is_number_unsigned()) return std::nullopt;
    // Compared at 64 bits, so 256 is refused for a byte field instead of wrapping to 0.
    const auto value = a[key].get<std::uint64_t>();
    if (value > high) return std::nullopt;
    return static_cast<unsigned>(value);
  };
  const auto flag = [&](const char* key) -> std::optional<bool> {
    if (!a.is_object() || !a.contains(key) || !a[key].is_boolean()) return std::nullopt;
    return a[key].get<bool>();
  };
  // The window offers five modes; others have no meaning to a node.
  const auto mode1 = field("mode_1", 4), mode2 = field("mode_2", 4), speed = field("speed", 3);
  const auto steps = field("buffer_steps", 255), low = field("low_threshold", 255),
             high = field("high_threshold", 255);
  const auto gamma = flag("gamma"), postMbi = flag("post_mbi");
  // These test whether a value was found, not what it is: a gamma of false is present and passes.
  if (!mode1 || !mode2 || !speed || !steps || !low || !high || !gamma || !postMbi) {
    return std::nullopt;
  }
  AutoPatchSettings settings;
  settings.SetModes(static_cast<int>(*mode1), static_cast<int>(*mode2));
  // The casts to a byte lose nothing, as field() capped these values at 255.
  settings.bufferSteps = static_cast<std::uint8_t>(*steps);
  settings.lowThreshold = static_cast<std::uint8_t>(*low);
  settings.highThreshold = static_cast<std::uint8_t>(*high);
  settings.SetFlags(static_cast<int>(*speed), *gamma, *postMbi);
  return settings;
}

}  // namespace varnok::rig
