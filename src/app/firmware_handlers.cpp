// The "Firmware Update" group: choosing the file, starting the upload, and
// the window side of the upload machine: its neutral events become the
// button's caption, the bootloader line, the bar and the outcome's box.
#include <variant>

#include "app/control_ids.h"
#include "app/settings_dialog.h"
#include "app/window_description.h"
#include "common/text_format.h"
#include "firmware/progress_bar.h"
#include "firmware/srec_loader.h"
#include "net/node_address.h"

namespace varnok {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr const char* kUploadMessageCaption = "Pellion Zoridu";
constexpr const char* kIdleUploadCaption = "Upload Firmware";
// The bar's two modes: bytes sent of the image, or, while the bootloader is
// awaited, its boot requests left of the fifteen re-sends.
constexpr std::uint8_t kAddressMode = 0;
constexpr std::uint8_t kCountdownScale = 15;

unsigned HighByte(std::uint16_t value) { return value >> 8u; }
unsigned LowByte(std::uint16_t value) { return value & 0xFFu; }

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
  const Endpoint pinned{*node, JobPort()};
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
    uploadNode_ = Endpoint{*node, JobPort()};
  }
  upload_->SendBootRequest();
}

bool SettingsDialog::FromUploadNode(Ipv4 sender) const {
  return uploadNode_ && sender == uploadNode_->address;
}

void SettingsDialog::SendBootFrame(const Bytes& frame) {
  if (uploadNode_) SendJobFrameTo(frame, uploadNode_->address, uploadNode_->port);
}

void SettingsDialog::OnUploadEvent(const UploadEvent& event) {
  if (const auto* sent = std::get_if<UploadTrySent>(&event)) {
    ShowUploadTry(*sent);
  } else if (const auto* lone = std::get_if<LoneBootRequestSent>(&event)) {
    window_.SetText(ctl::kUploadFirmware,
                    Format("Waiting for Bootloader (%d)", lone->retriesLeft - 1));
  } else if (const auto* answered = std::get_if<BootloaderAnswered>(&event)) {
    window_.SetText(
        ctl::kBootloaderLine,
        Format("Bootloader V%01X.%02X", HighByte(answered->version), LowByte(answered->version)));
  } else if (const auto* check = std::get_if<ImageCheckAsked>(&event)) {
    window_.SetText(ctl::kBootloaderLine,
                    Format("Bootloader V%01X.%02X - C%d, %d  [%08X]",
                           HighByte(check->bootloaderVersion), LowByte(check->bootloaderVersion),
                           check->chipClass, check->imageLength, check->imageCrc));
  } else if (const auto* ended = std::get_if<UploadEnded>(&event)) {
    ShowUploadEnd(*ended);
  }
  // A rewind shows nothing until the sector's block goes again.
}

// The caption counts the step's re-sends left after this one.
void SettingsDialog::ShowUploadTry(const UploadTrySent& sent) {
  const int shown = sent.retriesLeft - 1;
  switch (sent.phase) {
    case UploadState::kWaitBootloader:
      window_.SetText(ctl::kUploadFirmware, Format("Waiting for Bootloader (%d)", shown));
      DrawUploadProgress(kCountdownScale, sent.bytesDone, sent.retriesLeft, sent.bytesTotal);
      break;
    case UploadState::kProgramming:
      window_.SetText(ctl::kUploadFirmware, Format("Programming [0x%04X] (%d)",
                                                   static_cast<unsigned>(sent.bytesDone), shown));
      DrawUploadProgress(kAddressMode, sent.bytesDone, sent.retriesLeft, sent.bytesTotal);
      break;
    case UploadState::kStarting:
      window_.SetText(ctl::kUploadFirmware, Format("Starting Program (%d)", shown));
      break;
    case UploadState::kIdle:
      break;
  }
}

// A success fills the bar first; a success or a refusal by the node resets
// the caption before its box, a give-up after it, as the window always had it.
void SettingsDialog::ShowUploadEnd(const UploadEnded& ended) {
  switch (ended.outcome) {
    case UploadOutcome::kSuccess:
      DrawUploadProgress(kAddressMode, ended.bytesAcknowledged, 0, ended.bytesTotal);
      [[fallthrough]];
    case UploadOutcome::kRejected:
      window_.SetText(ctl::kUploadFirmware, kIdleUploadCaption);
      ShowOutcome(ended.outcome);
      break;
    case UploadOutcome::kCommunicationTimeout:
    case UploadOutcome::kFlashError:
      ShowOutcome(ended.outcome);
      window_.SetText(ctl::kUploadFirmware, kIdleUploadCaption);
      break;
  }
}

void SettingsDialog::DrawUploadProgress(std::uint8_t scale, std::int32_t bytesDone,
                                        std::int16_t retriesLeft, std::int32_t bytesTotal) {
  const ProgressDrawing drawing = ComputeUploadProgress(window_.ControlRect(ctl::kFirmwareGroup),
                                                        scale, bytesDone, retriesLeft, bytesTotal);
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
