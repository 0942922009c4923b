// The "AutoPatch" group, the outputs and the DMX test.
#include "app/control_ids.h"
#include "app/settings_dialog.h"
#include "app/window_description.h"
#include "common/decimal_text.h"
#include "common/text_format.h"
#include "common/version_text.h"
#include "jobproto/dmx_frames.h"

namespace varnok {
namespace {

std::uint8_t LowByte(const std::string& text) {
  return static_cast<std::uint8_t>(ReadDecimal(text));
}

}  // namespace

void SettingsDialog::GetAutoPatch() {
  const std::optional<Ipv4> node = TargetToRead();
  if (!node) {
    ShowMessage("Invalid IP");
    return;
  }
  SendJobFrame(BuildGetAutoPatch(), *node);
}

void SettingsDialog::SetAutoPatch() {
  // The node meant is the one targeted now: while the question is open,
  // timers and datagrams run, and a discovery reply may move the target.
  const std::optional<Ipv4> node = TargetToChange();
  if (!node) return;
  const std::uint16_t port = JobPort();
  const MessageAnswer answer =
      window_.ShowMessage({"Are you sure you want to\nstart the AutoPatcher ?", "AutoPatcher",
                           MessageIcon::kQuestion, MessageButtons::kYesNo, true});
  // A window that ended meanwhile sends nothing more.
  if (answer != MessageAnswer::kYes || closed_) return;
  // The lists are read as they are now; a list without a selection counts as
  // entry -1, all taken modulo 256. The texts and flags are the stored ones.
  const int mode1 = window_.ListSelection(ctl::kMode1List);
  const int mode2 = window_.ListSelection(ctl::kMode2List);
  const int speed = window_.ListSelection(ctl::kSpeedList);
  AutoPatchSettings settings;
  settings.SetModes(mode1, mode2);
  settings.bufferSteps = LowByte(state_.fields.bufferSteps);
  settings.lowThreshold = LowByte(state_.fields.lowThreshold);
  settings.highThreshold = LowByte(state_.fields.highThreshold);
  settings.SetFlags(speed, state_.fields.gamma, state_.fields.postMbi);
  SendJobFrameTo(BuildSetAutoPatch(settings), *node, port);
}

void SettingsDialog::SendDmxTest(bool on) {
  if (const std::optional<Ipv4> node = TargetToChange()) SendJobFrame(BuildDmxTest(on), *node);
}

void SettingsDialog::SetOutputs() {
  TakeFields();
  const std::optional<Ipv4> node = TargetToChange();
  if (!node) return;
  std::uint8_t bits = 0;
  for (std::size_t i = 0; i < state_.fields.out.size(); ++i) {
    if (state_.fields.out[i]) bits = static_cast<std::uint8_t>(bits | (1u << i));
  }
  SendJobFrame(BuildSetOutputs(bits), *node);
}

void SettingsDialog::HandleDmxReply(ByteView bytes, Ipv4 sender) {
  // Another host's outputs would be written back by Set, its AutoPatch
  // settings by Set / Start AutoPatch.
  if (!FromTarget(sender)) return;
  const DmxReply reply = ParseDmxReply(bytes);
  if (const auto* autoPatch = std::get_if<AutoPatchReply>(&reply)) {
    window_.SetText(ctl::kFirmwareVersionLine,
                    "Fw Ver " + VersionText(autoPatch->firmwareMajor, autoPatch->firmwareMinor));
    const AutoPatchSettings& s = autoPatch->settings;
    // An index past the end of a list leaves it without a selection.
    window_.ListSelect(ctl::kMode1List, s.Mode1());
    window_.ListSelect(ctl::kMode2List, s.Mode2());
    state_.fields.bufferSteps = Format("%d", s.bufferSteps);
    state_.fields.lowThreshold = Format("%d", s.lowThreshold);
    state_.fields.highThreshold = Format("%d", s.highThreshold);
    window_.ListSelect(ctl::kSpeedList, s.Speed());
    state_.fields.gamma = s.Gamma();
    state_.fields.postMbi = s.PostMbi();
    state_.refreshPending = true;
  } else if (const auto* outputs = std::get_if<OutputsReply>(&reply)) {
    window_.SetText(ctl::kOutputsLine, Format("P%02X C%02X", outputs->p, outputs->c));
    for (std::size_t i = 0; i < state_.fields.out.size(); ++i) {
      state_.fields.out[i] = (outputs->outputBits >> i) & 1;
    }
    ShowFields();
  }
}

}  // namespace varnok
