// Art-Net: the poll of the refresh, the faders and their re-sends, the port
// and universe Update buttons, the universe spinners, the replies, the RDM
// clock and the test burst.
#include "app/control_ids.h"
#include "app/settings_dialog.h"
#include "artnet/artnet_frames.h"
#include "artnet/rdm_clock.h"
#include "artnet/test_burst.h"
#include "common/decimal_text.h"
#include "common/text_format.h"

namespace varnok {
namespace {

constexpr std::uint16_t kDmxRepeats = 30;
constexpr int kRepeatPauseMs = 10;

}  // namespace

void SettingsDialog::SendArtPoll(Ipv4 node) {
  NoteArtNetPeer(node);
  SendArtNet(BuildArtPoll(), node);
}

// The faders follow the target as it was when one last moved; a text that
// is not an address sends nothing.
void SettingsDialog::SendArtDmxToTarget(const Bytes& datagram) {
  if (const std::optional<Ipv4> node = ParseIpv4(state_.fields.targetIp)) {
    SendArtNet(datagram, *node);
  }
}

void SettingsDialog::FaderStep() {
  std::array<std::uint8_t, 8> levels{};
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // Position 0 is the top of the fader, which is full level.
    levels[i] = static_cast<std::uint8_t>(255 - window_.TrackPosition(ctl::kFaders[i]));
  }
  WriteDmxFrame(state_.dmxFrame, state_.universe, levels);
  state_.dmxRepeatsLeft = kDmxRepeats;
  TakeTarget();
  SendArtDmxToTarget(BuildArtDmx(state_.dmxFrame));
}

// The frame as it stands at the tick goes out 10 ms later, by a timer.
void SettingsDialog::DmxRepeatStep() {
  if (state_.dmxRepeatsLeft == 0) return;
  --state_.dmxRepeatsLeft;
  clock_.After(kRepeatPauseMs, [this, datagram = BuildArtDmx(state_.dmxFrame)] {
    if (closed_) return;
    SendArtDmxToTarget(datagram);
  });
}

void SettingsDialog::SendArtIpProg() {
  TakeFields();
  const std::optional<Ipv4> node = TargetToChange();
  if (!node) return;
  const auto port = static_cast<std::uint16_t>(ReadDecimal(state_.fields.artNetPort));
  NoteArtNetPeer(*node);
  SendArtNet(BuildArtIpProg(port), *node);
}

void SettingsDialog::SendArtAddress() {
  ClearStatusAndDump();
  TakeFields();
  const std::optional<Ipv4> node = TargetToChange();
  if (!node) return;
  const auto universe =
      static_cast<std::uint16_t>(ReadDecimal(state_.fields.artNetUniverse) & 0x7FFF);
  state_.universe = universe;
  // The node answers with an ArtPollReply.
  NoteArtNetPeer(*node);
  SendArtNet(BuildArtAddress(universe), *node);
}

void SettingsDialog::StepUniverse(int spinner, int direction) {
  const int step = spinner == ctl::kUnivMsbSpin ? 0x100 : 1;
  state_.universe = static_cast<std::uint16_t>(state_.universe + direction * step);
  ShowUniverseLabels();
}

void SettingsDialog::ShowUniverseLabels() {
  window_.SetText(ctl::kSubUniValue, Format("%d", state_.universe & 0xFF));
  window_.SetText(ctl::kUnivMsbValue, Format("%d", state_.universe >> 8));
}

void SettingsDialog::HandleArtPollReply(ByteView bytes) {
  const auto reply = ParseArtPollReply(bytes);
  if (!reply) return;
  window_.SetText(ctl::kVersionLine, ArtPollReplyVersionLine(*reply));
  state_.universe = reply->universe;
  state_.fields.artNetUniverse = Format("%d", state_.universe);
  ShowUniverseLabels();
  state_.refreshPending = true;
}

void SettingsDialog::HandleArtTodData(ByteView bytes) {
  const auto uid = ParseArtTodData(bytes);
  if (!uid) return;
  state_.rdmUid = *uid;
  window_.SetText(ctl::kRdmUidLine, Format("RDM ID = %02X %02X %02X %02X %02X %02X", (*uid)[0],
                                           (*uid)[1], (*uid)[2], (*uid)[3], (*uid)[4], (*uid)[5]));
}

void SettingsDialog::HandleArtIpProgReply(ByteView bytes) {
  if (const auto reply = ParseArtIpProgReply(bytes)) {
    window_.SetText(ctl::kStatusLine, ArtIpProgReplyStatusLine(*reply));
  }
}

void SettingsDialog::HandleArtRdm(ByteView bytes) {
  if (const auto line = ParseClockReplyLine(bytes)) window_.SetText(ctl::kClockLine, *line);
}

void SettingsDialog::SetClock() {
  // Without the node's UID (manufacturer ID 0) there is nobody to address.
  if (state_.rdmUid[0] == 0 && state_.rdmUid[1] == 0) return;
  const LocalDateTime now = clock_.Now();
  const auto data =
      BuildClockData({now.year, now.month, now.day, now.hour, now.minute, now.second, now.weekday});
  // A year outside 2000-2099 has no two-digit BCD form: nothing is sent.
  if (!data) return;
  const std::optional<Ipv4> node = TargetToChange();
  if (!node) return;
  SendArtRdm(*node, 0x0000, rdm::kSetCommand, rdm::kClockPid, ByteView(data->data(), data->size()));
}

void SettingsDialog::SendArtRdm(Ipv4 node, std::uint16_t subDevice, std::uint8_t commandClass,
                                std::uint16_t parameterId, ByteView parameterData) {
  RdmRequest request;
  request.destination = state_.rdmUid;
  request.universeLow = static_cast<std::uint8_t>(state_.universe & 0xFF);
  request.subDevice = subDevice;
  request.commandClass = commandClass;
  request.parameterId = parameterId;
  request.parameterData.assign(parameterData.begin(), parameterData.end());
  NoteArtNetPeer(node);
  SendArtNet(BuildArtRdm(request), node);
}

void SettingsDialog::SendTestBurst() {
  ClearStatusAndDump();
  // The burst goes to the address of the previous send.
  if (!state_.lastSend) return;
  const Ipv4 node = state_.lastSend->address;
  for (const Bytes& datagram : BuildTestBurst()) SendArtNet(datagram, node);
}

}  // namespace varnok
