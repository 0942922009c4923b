#include "firmware/upload_machine.h"

#include <algorithm>

#include "firmware/boot_frames.h"
#include "firmware/crc32.h"

namespace varnok {
namespace {

constexpr std::int16_t kShortTicks = 5;  // 0.5 s: bootloader, start command, after an error
constexpr std::int16_t kErrorLimit = 10;

// Erase sectors: four of 8 KiB below 0x8000, one of 32 KiB up to 0xFFFF,
// then 64 KiB each.
std::int32_t SectorStartOf(std::int32_t address) {
  if (address < 0x8000) return address & ~0x1FFF;
  if (address < 0x10000) return 0x8000;
  return address & ~0xFFFF;
}

bool IsSectorStart(std::int32_t address) {
  return address % 0x10000 == 0 || (address <= 0x8000 && address % 0x2000 == 0);
}

// How long each try of a phase waits for its answer, and how many re-sends
// follow the first.
struct PhaseBudget {
  std::int16_t ticksPerTry;
  std::int16_t retries;
};

PhaseBudget BudgetOf(UploadState state) {
  switch (state) {
    case UploadState::kWaitBootloader:
      return {kShortTicks, 15};
    case UploadState::kProgramming:
      return {20, 5};  // 2 s per block
    case UploadState::kStarting:
      return {kShortTicks, 5};
    case UploadState::kIdle:
      break;
  }
  return {0, 0};
}

}  // namespace

UploadMachine::UploadMachine(const FirmwareImage& image, UploadPorts& ports)
    : image_(image), ports_(ports) {}

void UploadMachine::Start() {
  // An image claiming more than its bytes would end in empty blocks, each
  // acknowledged and followed by the same one again.
  if (InProgress() || image_.length < 0 ||
      static_cast<std::size_t>(image_.length) > image_.bytes.size()) {
    return;
  }
  counters_.bootloaderVersion = 0;
  counters_.bytesAcknowledged = 0;
  EnterPhase(UploadState::kWaitBootloader);
  SendTry();
}

// Every phase starts with its own budget and no errors: a stale count would
// turn a silent bootloader into a flash error.
void UploadMachine::EnterPhase(UploadState state) {
  counters_.state = state;
  counters_.ticksPerTry = BudgetOf(state).ticksPerTry;
  counters_.errorCount = 0;
  counters_.lastTryRefused = false;
  RenewTries();
}

// A fresh step of the phase (its first try, or the next block) gets every try again.
void UploadMachine::RenewTries() {
  counters_.ticksLeft = counters_.ticksPerTry;
  counters_.retriesLeft = BudgetOf(counters_.state).retries;
}

void UploadMachine::SendBootRequest() {
  ports_.SendBootFrame(BuildBootRequest(image_.length));
  ports_.OnUploadEvent(LoneBootRequestSent{counters_.retriesLeft});
}

void UploadMachine::SendTry() {
  switch (counters_.state) {
    case UploadState::kWaitBootloader:
      ports_.SendBootFrame(BuildBootRequest(image_.length));
      ReportTry();
      break;
    case UploadState::kProgramming:
      SendProgramBlock();
      break;
    case UploadState::kStarting:
      SendStartProgram();
      break;
    case UploadState::kIdle:
      break;
  }
}

void UploadMachine::ReportTry() {
  const std::int32_t bytesDone =
      counters_.state == UploadState::kWaitBootloader ? 0 : counters_.uploadAddress;
  ports_.OnUploadEvent(
      UploadTrySent{counters_.state, counters_.retriesLeft, bytesDone, image_.length});
}

// The machine only sends blocks inside the image; the clamp keeps a
// malformed image from reading past its bytes.
std::int32_t UploadMachine::BlockLengthAt(std::int32_t address) const {
  const std::int32_t available =
      std::min<std::int32_t>(image_.length, static_cast<std::int32_t>(image_.bytes.size()));
  return std::clamp(available - address, 0, boot::kMaxBlock);
}

// Once reached, the limit is final: only the give-up on the next expiry follows.
bool UploadMachine::ErrorLimitReached() const {
  return counters_.state == UploadState::kProgramming && counters_.errorCount >= kErrorLimit;
}

void UploadMachine::SendProgramBlock() {
  const std::int32_t address = counters_.uploadAddress;
  counters_.blockLength = BlockLengthAt(address);
  counters_.lastTryRefused = false;
  const ByteView block = address >= 0 && counters_.blockLength > 0
                             ? ByteView(image_.bytes)
                                   .subspan(static_cast<std::size_t>(address),
                                            static_cast<std::size_t>(counters_.blockLength))
                             : ByteView();
  ports_.SendBootFrame(
      BuildProgramBlock(image_.chipClass, static_cast<std::uint32_t>(address), block));
  ReportTry();
}

void UploadMachine::SendStartProgram() {
  const std::uint32_t crc = StartCrc();
  ports_.OnUploadEvent(
      ImageCheckAsked{counters_.bootloaderVersion, image_.chipClass, image_.length, crc});
  ports_.SendBootFrame(BuildStartProgram(image_.length, crc));
  ReportTry();
}

std::uint32_t UploadMachine::StartCrc() const {
  if (image_.chipClass != 0) return image_.imageCrc;
  const std::size_t covered =
      std::min(static_cast<std::size_t>(std::max(image_.length, 0)), image_.bytes.size());
  return Crc32(image_.bytes.data(), covered);
}

void UploadMachine::HandleBootReply(ByteView datagram) {
  const std::optional<BootReplyView> reply = ParseBootReply(datagram);
  if (!reply || ErrorLimitReached()) return;

  if (reply->subCommand == boot::kBootRequest && counters_.state == UploadState::kWaitBootloader) {
    counters_.bootloaderVersion =
        static_cast<std::uint16_t>(reply->versionMinor + 256 * reply->versionMajor);
    counters_.uploadAddress = 0;
    EnterPhase(UploadState::kProgramming);
    SendTry();
    ports_.OnUploadEvent(BootloaderAnswered{counters_.bootloaderVersion});
  }

  if (reply->subCommand == boot::kProgramBlock && counters_.state == UploadState::kProgramming &&
      reply->blockAddress == static_cast<std::uint32_t>(counters_.uploadAddress)) {
    counters_.uploadAddress += counters_.blockLength;
    counters_.bytesAcknowledged = std::max(counters_.bytesAcknowledged, counters_.uploadAddress);
    if (IsSectorStart(counters_.uploadAddress)) counters_.errorCount = 0;
    if (counters_.uploadAddress < image_.length) {
      RenewTries();
    } else {
      // The start command has re-sends of its own, however many the last block used.
      EnterPhase(UploadState::kStarting);
    }
    SendTry();
  }

  if (reply->subCommand == boot::kStartProgram && counters_.state == UploadState::kStarting) {
    End(UploadOutcome::kSuccess);
  }
}

void UploadMachine::HandleUploadError() {
  if (counters_.state == UploadState::kStarting) {
    // The node refuses the image: nothing more to try.
    End(UploadOutcome::kRejected);
    return;
  }
  if (counters_.state != UploadState::kProgramming || ErrorLimitReached()) return;
  // The node erases a sector before its first block, so the whole sector goes
  // again, starting with that block's own length.
  counters_.uploadAddress = SectorStartOf(counters_.uploadAddress);
  counters_.blockLength = BlockLengthAt(counters_.uploadAddress);
  ++counters_.errorCount;
  counters_.lastTryRefused = true;
  counters_.ticksLeft = kShortTicks;
  if (counters_.errorCount >= kErrorLimit) counters_.retriesLeft = 0;
  ports_.OnUploadEvent(UploadRewound{counters_.uploadAddress, image_.length});
}

void UploadMachine::UploadTick() {
  if (counters_.state == UploadState::kIdle || counters_.ticksLeft <= 0) return;
  if (--counters_.ticksLeft != 0) return;

  if (counters_.retriesLeft > 0) {
    SendTry();
    counters_.ticksLeft = counters_.ticksPerTry;
    --counters_.retriesLeft;
    return;
  }

  const bool refused = counters_.state == UploadState::kProgramming &&
                       (counters_.errorCount >= kErrorLimit || counters_.lastTryRefused);
  End(refused ? UploadOutcome::kFlashError : UploadOutcome::kCommunicationTimeout);
}

// State first, report after: a tick while the end is shown finds nothing to do.
void UploadMachine::End(UploadOutcome outcome) {
  counters_.state = UploadState::kIdle;
  ports_.OnUploadEvent(UploadEnded{outcome, counters_.bytesAcknowledged, image_.length});
}

}  // namespace varnok
