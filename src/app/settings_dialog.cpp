// Start, tick, close, the stored fields and the routing of window events.
#include "app/settings_dialog.h"

#include <utility>

#include "app/control_ids.h"
#include "app/settings_file.h"
#include "app/window_description.h"
#include "common/text_format.h"

namespace varnok {
namespace {

// Ties an edit control to the stored text it mirrors, by pointer to member. TakeFields and
// ShowFields both walk the one table, so a field added there is read and shown alike.
struct EditBinding {
  int id;
  std::string StoredFields::*text;
};
constexpr EditBinding kEditBindings[] = {
    {ctl::kBoardIp, &StoredFields::targetIp},
    {ctl::kServerIp, &StoredFields::serverIp},
    {ctl::kGatewayIp, &StoredFields::gatewayIp},
    {ctl::kBroadcastIp, &StoredFields::broadcastIp},
    {ctl::kNetmask, &StoredFields::netmask},
    {ctl::kArtNetPort, &StoredFields::artNetPort},
    {ctl::kBufferSteps, &StoredFields::bufferSteps},
    {ctl::kHighThreshold, &StoredFields::highThreshold},
    {ctl::kLowThreshold, &StoredFields::lowThreshold},
    {ctl::kTmpPort, &StoredFields::tmpPort},
    {ctl::kArtNetUniverse, &StoredFields::artNetUniverse},
};

// The default case turns the id into an index by subtracting kOut1, so the output ids must be
// consecutive and an id outside kCheckBindings must not be passed: it would index past the array.
bool& CheckField(StoredFields& fields, int id) {
  switch (id) {
    case ctl::kGamma:
      return fields.gamma;
    case ctl::kPostMbi:
      return fields.postMbi;
    default:
      return fields.out[static_cast<std::size_t>(id - ctl::kOut1)];
  }
}
constexpr int kCheckBindings[] = {ctl::kGamma, ctl::kPostMbi, ctl::kOut1,
                                  ctl::kOut2,  ctl::kOut3,    ctl::kOut4};

}  // namespace

// Only stores what it is given. The ports are kept as references and must outlive the dialog;
// upload_ stays null until Initialise succeeds, which is why its users test it.
SettingsDialog::SettingsDialog(WindowPort& window, TransportPort& transport, ClockPort& clock,
                               PortConfig ports, std::string settingsPath)
    : window_(window),
      transport_(transport),
      clock_(clock),
      ports_(ports),
      settingsPath_(std::move(settingsPath)) {
  state_.anPort = ports_.nodePort;
}

// Sends no stop and saves nothing: that work is CloseSequence's, which has to be called
// separately.
SettingsDialog::~SettingsDialog() = default;

bool SettingsDialog::Initialise() {
  state_.dmxFrame.fill(0);
  state_.rdmUid.fill(0);
  state_.universe = 0;
  for (int fader : ctl::kFaders) {
    window_.SetTrackRange(fader, 0, 255);
    window_.SetTrackPosition(fader, 255);  // the bottom: level 0
  }
  state_.dmxRepeatsLeft = 0;
  state_.tmpPortMode = false;
  state_.anPort = ports_.nodePort;

  for (int list : {ctl::kMode1List, ctl::kMode2List}) {
    for (const std::string& entry : ModeListEntries()) window_.ListAppend(list, entry);
  }
  window_.ListSelect(ctl::kMode1List, 0);
  window_.ListSelect(ctl::kMode2List, 4);
  for (const std::string& entry : SpeedListEntries()) window_.ListAppend(ctl::kSpeedList, entry);
  window_.ListSelect(ctl::kSpeedList, 0);

  // Whole strings moved in: GCC 12 at -O3 warns falsely on assigning literals here.
  state_.fields.bufferSteps = std::string("8");
  state_.fields.lowThreshold = std::string("80");
  state_.fields.highThreshold = std::string("90");
  state_.fields.gamma = true;

  // Just these two texts come back from the file, and they replace the starting values before the
  // first ShowFields. If nothing could be loaded, both keep what they had.
  if (const auto stored = LoadSettingsFile(settingsPath_)) {
    state_.fields.targetIp = stored->targetIp;
    state_.fields.tmpPort = stored->tmpPort;
  }
  ShowFields();

  // On failure the method leaves before the upload machine and the timer exist. The fields were
  // already shown, so TakeFields reads back the loaded texts rather than blank controls, and the
  // close sequence then saves those.
  if (!transport_.OpenEndpoint()) {
    ShowMessage("Impossibile aprire il Socket.");
    TakeFields();
    return false;
  }
  if (const std::optional<Ipv4> target = ParseIpv4(state_.fields.targetIp)) {
    state_.lastSend = Endpoint{*target, ports_.nodePort};
  }
  // Not fatal, unlike a failed open: the start goes on with a warning in the status line.
  if (!transport_.IsBound()) {
    window_.SetText(
        ctl::kStatusLine,
        Format("Port %d is in use by another program: replies cannot arrive.", ports_.localPort));
  }
  ShowFields();
  ShowUniverseLabels();
  state_.autoSelectPending = false;
  state_.refreshPending = false;

  // The image comes first because the machine is built on it; CloseSequence drops the two in the
  // opposite order. UploadPorts is a private base, so the cast must be made here, as make_unique
  // has no access to that conversion.
  state_.firmwareImage = std::make_unique<FirmwareImage>();
  state_.firmwarePath.clear();
  upload_ =
      std::make_unique<UploadMachine>(*state_.firmwareImage, static_cast<UploadPorts&>(*this));

  window_.StartTimer();
  return true;
}

// The order matters. Raising the sequence number retires pending refresh steps, and the timer
// stops before anything is torn down. The file gets the fields as last taken, not the window's
// present text. The endpoint is closed only after the wait for the receiver has returned.
void SettingsDialog::CloseSequence() {
  if (closed_) return;
  closed_ = true;
  ++refreshSequence_;
  window_.StopTimer();
  transport_.SendStop();
  SaveSettingsFile(settingsPath_, {state_.fields.targetIp, state_.fields.tmpPort});
  transport_.WaitForReceiver();
  transport_.CloseEndpoint();
  upload_.reset();
  state_.firmwareImage.reset();
}

// Each pending flag is cleared before its work runs, so a request raised during that work survives
// until the next tick. DMX repeats are held back while an upload runs; as the check follows
// UploadTick, they can resume in the very tick that ends it.
void SettingsDialog::TimerTick() {
  if (state_.refreshPending) {
    state_.refreshPending = false;
    ShowFields();
  }
  if (state_.autoSelectPending) {
    state_.autoSelectPending = false;
    SelectDevice();
  }
  DiscoverAnswerTick();
  if (upload_) upload_->UploadTick();
  if (!upload_ || !upload_->InProgress()) DmxRepeatStep();
}

RunningWork SettingsDialog::WorkRunning() const {
  RunningWork work = otherWork_ ? otherWork_() : RunningWork{};
  // uploadNode_ alone proves nothing: TestBootloader sets it too, and it is not cleared when an
  // upload ends. InProgress() is what makes the node count as work, and it is then listed ahead of
  // the other window's.
  if (upload_ && upload_->InProgress() && uploadNode_) {
    work.upgrading.insert(work.upgrading.begin(), FormatIpv4(uploadNode_->address));
  }
  return work;
}

// Only asks the window to end; the teardown is left to CloseSequence. Without takeFields, edits
// not yet taken are not saved.
void SettingsDialog::Quit(bool takeFields) {
  if (closed_) return;
  if (!WorkRunning().Empty()) {
    // The work goes on while the question is open; what is left is what
    // runs when the answer comes.
    const MessageAnswer answer =
        window_.ShowMessage({QuitQuestion(WorkRunning()), "", MessageIcon::kQuestion,
                             MessageButtons::kYesNo, false, true});
    // closed_ is tested again because the window may have ended while the box was open. If the
    // work finished meanwhile, the lines made next are empty and no node is reported.
    if (answer != MessageAnswer::kYes || closed_) return;
    leftBehind_ = LeftBehindLines(WorkRunning());
  }
  if (takeFields) TakeFields();
  window_.EndWindow();
}

// The member pointer is applied last, so the left side reads as (state_.fields).*(binding.text).
// Nothing is validated here: the texts are stored just as typed.
void SettingsDialog::TakeFields() {
  for (const EditBinding& binding : kEditBindings) {
    state_.fields.*binding.text = window_.Text(binding.id);
  }
  for (int id : kCheckBindings) CheckField(state_.fields, id) = window_.IsChecked(id);
}

// Stored values win: an edit made since the last TakeFields is overwritten, also when a tick calls
// this for refreshPending. Code that wants to keep the user's typing must take the fields first.
void SettingsDialog::ShowFields() {
  for (const EditBinding& binding : kEditBindings) {
    const std::string& stored = state_.fields.*binding.text;
    if (window_.Text(binding.id) != stored) window_.SetText(binding.id, stored);
  }
  for (int id : kCheckBindings) window_.SetChecked(id, CheckField(state_.fields, id));
}

void SettingsDialog::ShowMessage(const std::string& text) {
  window_.ShowMessage({text, kApplicationTitle, MessageIcon::kNone, MessageButtons::kOk, false});
}

// Every button's handler, in one step from its control id.
const SettingsDialog::ClickBinding SettingsDialog::kClickBindings[] = {
    {ctl::kExit, [](SettingsDialog& d) { d.Quit(true); }},
    {ctl::kAnnulla, [](SettingsDialog& d) { d.Quit(false); }},
    {ctl::kDiscover, [](SettingsDialog& d) { d.Discover(); }},
    {ctl::kSetBoardIp, [](SettingsDialog& d) { d.SetBoardIp(); }},
    {ctl::kUpdateServer, [](SettingsDialog& d) { d.UpdateAddress(ctl::kUpdateServer); }},
    {ctl::kUpdateGateway, [](SettingsDialog& d) { d.UpdateAddress(ctl::kUpdateGateway); }},
    {ctl::kUpdateBroadcast, [](SettingsDialog& d) { d.UpdateAddress(ctl::kUpdateBroadcast); }},
    {ctl::kUpdateNetmask, [](SettingsDialog& d) { d.UpdateAddress(ctl::kUpdateNetmask); }},
    {ctl::kUseTmpPort, [](SettingsDialog& d) { d.UseTmpPort(); }},
    {ctl::kRefresh, [](SettingsDialog& d) { d.Refresh(); }},
    {ctl::kGetAutoPatch, [](SettingsDialog& d) { d.GetAutoPatch(); }},
    {ctl::kSetAutoPatch, [](SettingsDialog& d) { d.SetAutoPatch(); }},
    {ctl::kDmxTest, [](SettingsDialog& d) { d.SendDmxTest(true); }},
    {ctl::kDmxStop, [](SettingsDialog& d) { d.SendDmxTest(false); }},
    {ctl::kSetOutputs, [](SettingsDialog& d) { d.SetOutputs(); }},
    {ctl::kUpdateArtNetPort, [](SettingsDialog& d) { d.SendArtIpProg(); }},
    {ctl::kUpdateUniverse, [](SettingsDialog& d) { d.SendArtAddress(); }},
    {ctl::kSetClock, [](SettingsDialog& d) { d.SetClock(); }},
    {ctl::kTestPacket, [](SettingsDialog& d) { d.SendTestBurst(); }},
    {ctl::kUploadFirmware, [](SettingsDialog& d) { d.StartUpload(); }},
    {ctl::kTestBootloader, [](SettingsDialog& d) { d.TestBootloader(); }},
};

// An id without an entry is ignored. The table is a static member, which lets its lambdas call the
// private handlers.
void SettingsDialog::OnClick(int id) {
  for (const ClickBinding& binding : kClickBindings) {
    if (binding.id == id) {
      binding.handle(*this);
      return;
    }
  }
}

// Typing only enables the button; the new address stays in the control until the fields or the
// target are taken.
void SettingsDialog::OnUserEdit(int id) {
  if (id == ctl::kBoardIp) window_.SetEnabled(ctl::kSetBoardIp, true);
}

void SettingsDialog::OnUserSelect(int listId) {
  if (listId == ctl::kDeviceList) SelectDevice();
}

void SettingsDialog::OnFaderMoved(int) { FaderStep(); }

void SettingsDialog::OnSpinStep(int id, int direction) {
  StepUniverse(id, direction);
  // The spinner's step is followed by a vertical-scroll notification.
  FaderStep();
}

// The result of the file choice is dropped: a cancelled one leaves the path empty, and StartUpload
// then asks for a file itself.
void SettingsDialog::OnMenuCommand(int command) {
  if (command == ctl::kMenuOpenFirmware) {
    OpenFirmwareFile();
  } else if (command == ctl::kSysAbout) {
    window_.ShowAbout();
  }
}

}  // namespace varnok
