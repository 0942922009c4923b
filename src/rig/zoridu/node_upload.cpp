/*
 * Runs one firmware upload to one node address and turns the upload machine's events into a phase,
 * a byte count and a final result. Start, HandleDatagram and Tick feed machine_, which calls back
 * into this object through SendBootFrame to send and OnUploadEvent to report. An upload ends in
 * End, which sets result_; from then on datagrams, ticks, stop requests and outgoing frames are
 * ignored.
 */
#include "rig/zoridu/node_upload.h"

#include <variant>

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
  // Reached only by a value that is no enumerator, since each case above returns.
  return "?";
}

namespace {

UpgradeResult ResultOf(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::kSuccess:
      return UpgradeResult::kOk;
    case UploadOutcome::kCommunicationTimeout:
      return UpgradeResult::kTimeout;
    case UploadOutcome::kFlashError:
      return UpgradeResult::kFlashError;
    case UploadOutcome::kRejected:
      return UpgradeResult::kRejected;
  }
  return UpgradeResult::kTimeout;
}

}  // namespace

// The image, datagram port and clock are kept by reference and must outlive the upload. Members
// declared after machine_ get their initial values after its constructor has run, so nothing may
// be reported through the callbacks that early.
NodeUpload::NodeUpload(const FirmwareImage& image, DatagramPort& datagramPort,
                       const EngineClock& clock, Ipv4 address, std::uint16_t port)
    : image_(image),
      datagramPort_(datagramPort),
      clock_(clock),
      address_(address),
      port_(port),
      machine_(image, *this) {}

void NodeUpload::Start() {
  // Taken before the checks, so that an upload refused here still has a start for Seconds() to
  // subtract.
  started_ = clock_.Now();
  if (!IsUnicast(address_) || image_.length < 0) {
    End(UpgradeResult::kNotFound);
    return;
  }
  machine_.Start();
}

void NodeUpload::SendBootFrame(const Bytes& frame) {
  // End does not tell the machine, so this test is what holds back a frame it would send after a
  // stop or deadline.
  if (!Finished() && IsUnicast(address_)) datagramPort_.SendTo(frame, address_, port_);
}

void NodeUpload::HandleDatagram(ByteView datagram) {
  if (Finished()) return;
  const std::optional<JobFrameView> frame = ParseJobFrame(datagram);
  if (!frame) return;
  // Tested before the machine sees the reply: on a stop the acknowledgement is withheld from it,
  // so it cannot answer with another frame.
  if (stopping_ && AcknowledgesCurrentStep(datagram)) {
    // The node holds every byte up to the end of the block it just
    // acknowledged and waits in its bootloader.
    const UploadCounters& counters = machine_.counters();
    // The counters still describe the acknowledged block: at upload address 4096 with a block
    // length of 1024, the node holds 5120 bytes.
    bytesAtEnd_ = counters.uploadAddress + counters.blockLength;
    End(UpgradeResult::kInterrupted);
    return;
  }
  if (frame->code == job::kBootReply) {
    machine_.HandleBootReply(datagram);
  } else if (frame->code == job::kStatusError) {
    machine_.HandleUploadError();
  }
}

bool NodeUpload::AcknowledgesCurrentStep(ByteView datagram) const {
  // Byte 2 is read without a length test; HandleDatagram calls this only after ParseJobFrame
  // accepted the datagram.
  if (datagram[2] != job::kBootReply) return false;
  const std::optional<BootReplyView> reply = ParseBootReply(datagram);
  if (!reply) return false;
  const UploadCounters& counters = machine_.counters();
  // A late acknowledgement of an earlier block does not match: with the block at 2048 in flight, a
  // reply for 1024 goes to the machine as usual.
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
  // Only a request: the machine goes on until a matching acknowledgement arrives in
  // HandleDatagram, or until it reports its own end.
  stopping_ = true;
}

void NodeUpload::StopNow() {
  if (Finished()) return;
  // Must come before End: once result_ is set, BytesDone() returns bytesAtEnd_ instead of the
  // running count.
  bytesAtEnd_ = BytesDone();
  End(UpgradeResult::kInterrupted);
}

void NodeUpload::Expire() {
  if (Finished()) return;
  bytesAtEnd_ = BytesDone();
  End(UpgradeResult::kDeadline);
}

void NodeUpload::OnUploadEvent(const UploadEvent& event) {
  if (const auto* sent = std::get_if<UploadTrySent>(&event)) {
    phase_ = sent->phase;
    bytesDone_ = sent->bytesDone;
  } else if (const auto* rewound = std::get_if<UploadRewound>(&event)) {
    bytesDone_ = rewound->bytesDone;
  } else if (const auto* answered = std::get_if<BootloaderAnswered>(&event)) {
    bootloaderVersion_ = answered->version;
  } else if (const auto* ended = std::get_if<UploadEnded>(&event)) {
    // Only an end reported by the machine resets the phase; a stop or a deadline leaves the phase
    // it cut short.
    phase_ = UploadState::kIdle;
    bytesAtEnd_ = ended->bytesAcknowledged;
    End(ResultOf(ended->outcome));
  }
  // A lone boot request is the window's "Test Bootloader", never sent here; the
  // image check holds nothing a progress row shows.
}

void NodeUpload::End(UpgradeResult result) {
  result_ = result;
  ended_ = clock_.Now();
}

std::int32_t NodeUpload::BytesDone() const { return Finished() ? bytesAtEnd_ : bytesDone_; }

// Grows while the upload runs and freezes at End; it means something only after Start has set
// started_.
double NodeUpload::Seconds() const {
  const Clock::time_point end = Finished() ? ended_ : clock_.Now();
  return std::chrono::duration<double>(end - started_).count();
}

}  // namespace varnok::rig
