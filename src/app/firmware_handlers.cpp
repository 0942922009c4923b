// The "Firmware Update" group: choosing the file, starting the upload, and
// the window side of the upload machine (captions, lines, bar, messages).
#include "app/control_ids.h"
#include "app/settings_dialog.h"
#include "app/window_description.h"
#include "firmware/progress_bar.h"
#include "firmware/srec_loader.h"
#include "net/node_address.h"

namespace varnok {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr const char* kUploadMessageCaption = "Pellion Zoridu";

}  // namespace

bool SettingsDialog::OpenFirmwareFile() {
  state_.firmwarePath.clear();
  const auto chosen = window_.ChooseFileToOpen(
      {"Open Srec File", "SREC Files *.srec, *.srec3", "*.srec;*.srec3", "srec", "srec"});
  if (chosen) state_.firmwarePath = *chosen;
  return !state_.firmwarePath.empty();
}

void SettingsDialog::StartUpload() {
  if (!upload_) return;
  if (upload_->InProgress()) {
    ShowMessage("Operation in Progress.\n\nPlease wait.");
    return;
  }
  // The address the user sees is the one flashed, and it must name one node:
  // a subnet's broadcast address would put every node there into its bootloader.
  TakeFields();
  const std::optional<Ipv4> node = TargetNode();
  if (!node) {
    ShowMessage("Invalid IP");
    return;
  }
  const UploadNode pinned{*node, JobPort()};
  const MessageAnswer answer = window_.ShowMessage(
      {"Are you really sure you want to\nUpgrade the Device's Firmware ?", "Firmware Updater",
       MessageIcon::kQuestion, MessageButtons::kYesNo, true});
  if (answer != MessageAnswer::kYes) return;
  if (state_.firmwarePath.empty() && !OpenFirmwareFile()) return;

  // The file is read afresh at every start.
  const SrecLoadResult result = LoadSrecFile(state_.firmwarePath, *state_.firmwareImage);
  if (result != SrecLoadResult::kNoPath && result != SrecLoadResult::kCannotOpen) {
    window_.SetCaption(state_.firmwarePath);
  }
  const std::string message = SrecLoadMessage(result);
  if (!message.empty()) ShowMessage(message);
  if (state_.firmwareImage->length < 0) return;
  uploadNode_ = pinned;
  upload_->Start();
}

// One BootRequest. While an upload runs it goes to the upload's node;
// otherwise to the target, which must name one node.
void SettingsDialog::TestBootloader() {
  if (!upload_) return;
  if (!upload_->InProgress()) {
    const std::optional<Ipv4> node = TargetNode();
    if (!node) {
      ShowMessage("Invalid IP");
      return;
    }
    uploadNode_ = UploadNode{*node, JobPort()};
  }
  upload_->SendBootRequest();
}

bool SettingsDialog::FromUploadNode(Ipv4 sender) const {
  return uploadNode_ && sender == uploadNode_->address;
}

void SettingsDialog::SendBootFrame(const Bytes& frame) {
  if (uploadNode_) SendJobFrameTo(frame, uploadNode_->address, uploadNode_->port);
}

void SettingsDialog::SetUploadCaption(const std::string& caption) {
  window_.SetText(ctl::kUploadFirmware, caption);
}

void SettingsDialog::SetBootloaderLine(const std::string& text) {
  window_.SetText(ctl::kBootloaderLine, text);
}

void SettingsDialog::DrawUploadProgress(std::uint8_t scale) {
  const UploadCounters& counters = upload_->counters();
  const ProgressDrawing drawing =
      ComputeUploadProgress(window_.ControlRect(ctl::kFirmwareGroup), scale, counters.uploadAddress,
                            counters.retriesLeft, state_.firmwareImage->length);
  window_.DrawRect(drawing.bar, kWhite, drawing.fill);
  if (drawing.rest) window_.DrawRect(*drawing.rest, kWhite, window_.PixelColour(5, 5));
}

void SettingsDialog::ShowOutcome(UploadOutcome outcome) {
  MessageBoxRequest box;
  box.caption = kUploadMessageCaption;
  switch (outcome) {
    case UploadOutcome::kSuccess:
      box.text = "Upload Successful !";
      box.icon = MessageIcon::kInformation;
      break;
    case UploadOutcome::kCommunicationTimeout:
      box.text = "Communication Timeout.";
      box.icon = MessageIcon::kError;
      break;
    case UploadOutcome::kFlashError:
    case UploadOutcome::kRejected:
      box.text = "Flash Erase / Program Error.";
      box.icon = MessageIcon::kWarning;
      break;
  }
  window_.ShowMessage(box);
}

}  // namespace varnok
