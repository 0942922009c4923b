/*
 * Runs the changes to a patch on a survey, one SET after another, and collects what came of each.
 * ApplySequence and ApplyRestore keep their progress in a shared Run whose next function starts
 * one change and is called again from that change's callback; SetPersonality chains a single
 * change and a DEVICE_INFO read. Results are handed over once, at the end. The survey is held by
 * reference, so it must stay alive until done has been called.
 */
#include "rig/artnet/rdm_patch_jobs.h"

#include <memory>

#include "artnet/rdm_parameters.h"
#include "common/display_text.h"

namespace varnok::rig {

std::vector<PatchDevice> PatchDevicesOf(const std::vector<RdmDeviceRow>& devices, int port) {
  std::vector<PatchDevice> out;
  for (const RdmDeviceRow& d : devices) {
    // Without DEVICE_INFO the footprint is unknown: such a device is not placed.
    if (d.port != port || d.broadcast || !d.info) continue;
    // A label that could not be read has its reason for text, not a name.
    out.push_back({d.uid, StartAddressOf(d.startAddress), d.info->footprint,
                   d.label.ok ? d.label.text : std::string()});
  }
  return out;
}

// The read-back also holds more than the current number, so only that number is shown. It is
// decimal text like the asked value, which lets Confirmed compare "3" with "3".
RdmChange PersonalityChange(std::uint8_t personality) {
  return {"personality", rdm::kPidDmxPersonality, Bytes{personality}, std::to_string(personality),
          [](ByteView d) -> std::string {
            const auto state = ParsePersonalityState(d);
            return state ? std::to_string(state->current) : "short answer";
          }};
}

// The change is rebuilt from the planned address, since only the step and its result are kept.
bool SequenceResult::Confirmed() const { return change.Confirmed(StartAddressChange(step.after)); }

void ApplySequence(RdmSurvey& survey, int port, const SequencePlan& plan,
                   std::function<void(std::vector<SequenceResult>)> done) {
  // done is called before this returns. A plan that fits but has no steps also ends in an empty
  // list, so the list alone does not tell the two apart.
  if (!plan.fits) return done({});
  struct Run {
    std::vector<SequenceResult> results;
    std::function<void(std::vector<SequenceResult>)> done;
    std::function<void(std::size_t)> next;
  };
  auto run = std::make_shared<Run>();
  run->done = std::move(done);
  // One device after the other: a refusal is kept and the next goes on.
  run->next = [run, &survey, port, steps = plan.steps](std::size_t i) {
    if (i == steps.size()) {
      // Both are moved into locals first: clearing next destroys this lambda together with its
      // captures, so nothing captured may be used after that.
      auto finish = std::move(run->done);
      auto results = std::move(run->results);
      run->next = nullptr;  // ends the cycle through the capture
      return finish(std::move(results));
    }
    survey.Change(port, steps[i].uid, StartAddressChange(steps[i].after),
                  [run, step = steps[i], i](const RdmChangeResult& r) {
                    run->results.push_back({step, r});
                    run->next(i + 1);
                  });
  };
  run->next(0);
}

// Two separate reads must agree: the personality read back after the SET, and the one in the
// DEVICE_INFO that followed.
bool PersonalityResult::Confirmed(const RdmChange& asked) const {
  return change.Confirmed(asked) && infoAfter &&
         std::to_string(infoAfter->personality) == asked.asked;
}

void SetPersonality(RdmSurvey& survey, int port, const Uid& uid, std::uint8_t personality,
                    std::function<void(const PersonalityResult&)> done) {
  auto result = std::make_shared<PersonalityResult>();
  survey.Change(port, uid, PersonalityChange(personality),
                [&survey, port, uid, result, done = std::move(done)](const RdmChangeResult& r) {
                  // Read even when the change was refused, so the caller still learns which
                  // footprint is in force.
                  result->change = r;
                  // The footprint follows the personality: DEVICE_INFO says what it is now.
                  survey.Get(port, uid, rdm::kPidDeviceInfo, [result, done](const RdmAnswer& a) {
                    if (!a.Ok()) {
                      result->infoProblem = a.Describe();
                    } else if (const auto info = ParseDeviceInfo(a.data)) {
                      result->infoAfter = *info;
                    } else {
                      result->infoProblem = info.rejection().Describe();
                    }
                    done(*result);
                  });
                });
}

bool RestoreResult::Confirmed() const {
  for (const auto& [change, result] : changes) {
    if (!result.Confirmed(change)) return false;
  }
  return true;
}

void ApplyRestore(RdmSurvey& survey, const RdmRestorePlan& plan,
                  std::function<void(std::vector<RestoreResult>)> done) {
  struct Run {
    std::vector<RestoreResult> results;
    std::function<void(std::vector<RestoreResult>)> done;
    std::function<void(std::size_t, std::size_t)> next;  // device, change
  };
  auto run = std::make_shared<Run>();
  run->done = std::move(done);
  for (const RdmRestoreStep& step : plan.steps) {
    // Devices with nothing to change get no result, so the list can be shorter than the plan's
    // steps. Those that remain have at least one change.
    if (!step.Changes()) continue;
    RestoreResult& r = run->results.emplace_back();
    r.step = step;
    // Personality first: it may move the footprint, and some devices the address.
    if (step.personalityWanted) {
      r.changes.push_back({PersonalityChange(*step.personalityWanted), {}});
    }
    if (step.startAddressWanted) {
      r.changes.push_back({StartAddressChange(*step.startAddressWanted), {}});
    }
    if (step.labelWanted) r.changes.push_back({LabelChange(*step.labelWanted), {}});
  }
  // A device with two changes goes (0,0), (0,1), (0,2), and the last of these moves on to (1,0). A
  // refused change is stored like any other and the next one still goes out.
  run->next = [run, &survey](std::size_t device, std::size_t change) {
    if (device == run->results.size()) {
      auto finish = std::move(run->done);
      auto results = std::move(run->results);
      run->next = nullptr;
      return finish(std::move(results));
    }
    // The reference holds because results was filled before the first call and does not grow
    // afterwards.
    RestoreResult& r = run->results[device];
    if (change == r.changes.size()) return run->next(device + 1, 0);
    survey.Change(r.step.port, r.step.uid, r.changes[change].first,
                  [run, device, change](const RdmChangeResult& result) {
                    run->results[device].changes[change].second = result;
                    run->next(device, change + 1);
                  });
  };
  run->next(0, 0);
}

}  // namespace varnok::rig
