// The patch's changes on a survey's ports, for varnok-cli and the rig window
// alike: address a port in sequence, set one device's personality, and
// restore a backup. Each SET is read before and after (RdmSurvey::Change);
// one device after the other, and a device that refuses is reported while
// the rest go on. Callback-driven on the survey's runner; the survey must
// outlive the job (its callback comes last).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rig/artnet/rdm_patch.h"
#include "rig/artnet/rdm_patch_file.h"
#include "rig/artnet/rdm_survey.h"

namespace varnok::rig {

// The devices of port `port` of a listing as the patch sees them.
std::vector<PatchDevice> PatchDevicesOf(const std::vector<RdmDeviceRow>& devices, int port);

// DMX_PERSONALITY's SET: the number, read back as the current personality.
RdmChange PersonalityChange(std::uint8_t personality);

struct SequenceResult {
  SequenceStep step;
  RdmChangeResult change;
  bool Confirmed() const;
};
// Sends nothing when the plan does not fit (an empty list).
void ApplySequence(RdmSurvey& survey, int port, const SequencePlan& plan,
                   std::function<void(std::vector<SequenceResult>)> done);

struct PersonalityResult {
  RdmChangeResult change;
  // DEVICE_INFO read after the change: the footprint and start address now.
  std::optional<RdmDeviceInfo> infoAfter;
  std::string infoProblem;  // why infoAfter is missing
  bool Confirmed(const RdmChange& change) const;
};
void SetPersonality(RdmSurvey& survey, int port, const Uid& uid, std::uint8_t personality,
                    std::function<void(const PersonalityResult&)> done);

// One device of a restore: each change it needed, in the order they went.
struct RestoreResult {
  RdmRestoreStep step;
  std::vector<std::pair<RdmChange, RdmChangeResult>> changes;
  bool Confirmed() const;
};
// The plan's steps that change something, one after the other; personality
// before start address (a personality can move the address), then label.
void ApplyRestore(RdmSurvey& survey, const RdmRestorePlan& plan,
                  std::function<void(std::vector<RestoreResult>)> done);

}  // namespace varnok::rig
