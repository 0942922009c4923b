#include "rig/zoridu/node_upload.h"

#include <algorithm>

#include "firmware/boot_frames.h"
#include "jobproto/job_frame.h"
#include "net/node_address.h"

namespace varnok::rig {

const char* ResultName(UpgradeResult result) {
  switch (result) {
    case UpgradeResult::kOk:
      return "ok";
    case UpgradeResult::kTimeout:
      return "timeout";
    case UpgradeResult::kFlashError:
      return "flash-error";
    case UpgradeResult::kRejected:
      return "rejected";
    case UpgradeResult::kNotFound:
      return "not-found";
    case UpgradeResult::kInterrupted:
      return "interrupted";
    case UpgradeResult::kNotStarted:
      return "not-started";
    case UpgradeResult::kDeadline:
      return "deadline";
  }
  return "?";
}

NodeUpload::NodeUpload(const FirmwareImage& image, DatagramPort& datagramPort, Ipv4 address,
                       std::uint16_t port)
    : image_(image),
      datagramPort_(datagramPort),
      address_(address),
      port_(port),
      machine_(image, *this) {}

void NodeUpload::Start() {
  started_ = std::chrono::steady_clock::now();
  if (!IsUnicast(address_) || image_.length < 0) {
    End(UpgradeResult::kNotFound);
    return;
  }
  machine_.Start();
}

void NodeUpload::SendBootFrame(const Bytes& frame) {
  if (!Finished() && IsUnicast(address_)) datagramPort_.SendTo(frame, address_, port_);
}

void NodeUpload::HandleDatagram(ByteView datagram) {
  if (Finished()) return;
  const std::optional<JobFrameView> frame = ParseJobFrame(datagram);
  if (!frame) return;
  if (stopping_ && AcknowledgesCurrentStep(datagram)) {
    // The node holds every byte acknowledged so far and waits in its bootloader.
    bytesAtEnd_ =
        BytesDone() + (state() == UploadState::kProgramming ? machine_.counters().blockLength : 0);
    End(UpgradeResult::kInterrupted);
    return;
  }
  if (frame->code == job::kBootReply) {
    machine_.HandleBootReply(datagram);
    if (state() == UploadState::kProgramming) {
      bytesAcknowledged_ = std::max(bytesAcknowledged_, machine_.counters().uploadAddress);
    }
  } else if (frame->code == job::kStatusError) {
    machine_.HandleUploadError();
  }
}

bool NodeUpload::AcknowledgesCurrentStep(ByteView datagram) const {
  if (datagram[2] != job::kBootReply) return false;
  const std::optional<BootReplyView> reply = ParseBootReply(datagram);
  if (!reply) return false;
  const UploadCounters& counters = machine_.counters();
  return counters.state == UploadState::kProgramming && reply->subCommand == boot::kProgramBlock &&
         reply->blockAddress == static_cast<std::uint32_t>(counters.uploadAddress);
}

void NodeUpload::Tick() {
  if (!Finished()) machine_.UploadTick();
}

void NodeUpload::StopAfterCurrentBlock() {
  if (Finished()) return;
  // Before the bootloader answers there is no block to finish.
  if (state() == UploadState::kWaitBootloader) {
    StopNow();
    return;
  }
  stopping_ = true;
}

void NodeUpload::StopNow() {
  if (Finished()) return;
  bytesAtEnd_ = BytesDone();
  End(UpgradeResult::kInterrupted);
}

void NodeUpload::Expire() {
  if (Finished()) return;
  bytesAtEnd_ = BytesDone();
  End(UpgradeResult::kDeadline);
}

void NodeUpload::ShowOutcome(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::kSuccess:
      bytesAtEnd_ = image_.length;
      End(UpgradeResult::kOk);
      return;
    case UploadOutcome::kCommunicationTimeout:
      // The machine is back at Idle; where it had got to is still in its counters.
      bytesAtEnd_ = std::max(bytesAcknowledged_, machine_.counters().uploadAddress);
      End(UpgradeResult::kTimeout);
      return;
    case UploadOutcome::kFlashError:
      bytesAtEnd_ = std::max(bytesAcknowledged_, machine_.counters().uploadAddress);
      End(UpgradeResult::kFlashError);
      return;
    case UploadOutcome::kRejected:
      bytesAtEnd_ = image_.length;
      End(UpgradeResult::kRejected);
      return;
  }
}

void NodeUpload::End(UpgradeResult result) {
  result_ = result;
  ended_ = std::chrono::steady_clock::now();
}

std::int32_t NodeUpload::BytesDone() const {
  if (Finished()) return bytesAtEnd_;
  const UploadCounters& counters = machine_.counters();
  switch (counters.state) {
    case UploadState::kProgramming:
      return counters.uploadAddress;
    case UploadState::kStarting:
      return image_.length;
    default:
      return 0;
  }
}

double NodeUpload::Seconds() const {
  const auto end = Finished() ? ended_ : std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - started_).count();
}

}  // namespace varnok::rig
