// What the upload machine reports, in the order it happens: which phase's
// command went out, how many bytes the node holds, how it ended. Nothing of
// a window here; each user maps these its own way: the main window onto its
// button caption, bootloader line, bar and message boxes
// (app/firmware_handlers.cpp), varnok-cli and the rig window onto a progress
// row (rig/zoridu/node_upload.cpp).
#pragma once

#include <cstdint>
#include <variant>

namespace varnok {

enum class UploadState : std::int16_t {
  kIdle = 0,
  kWaitBootloader = 1,  // boot requests until the node's bootloader answers
  kProgramming = 2,     // the image block by block; the node erases a sector before its first
  kStarting = 3         // the node is asked to check the image's length and CRC and start it
};

// How an upload ended: answered, unanswered, ten error replies in one
// sector or an error reply to a block's last try, or the node refused the
// image when asked to start it.
enum class UploadOutcome { kSuccess, kCommunicationTimeout, kFlashError, kRejected };

// A phase's command went out: a step's first try or a re-send.
// `retriesLeft` is the step's re-sends before this one is counted, so a
// step's first send and its first re-send both carry the full budget.
struct UploadTrySent {
  UploadState phase = UploadState::kIdle;
  std::int16_t retriesLeft = 0;
  std::int32_t bytesDone = 0;  // where the block sent starts; 0 while waiting
  std::int32_t bytesTotal = 0;
  friend bool operator==(const UploadTrySent&, const UploadTrySent&) = default;
};

// "Test Bootloader": one boot request outside the upload's steps. The
// machine's state is unchanged; `retriesLeft` is whatever its step has.
struct LoneBootRequestSent {
  std::int16_t retriesLeft = 0;
  friend bool operator==(const LoneBootRequestSent&, const LoneBootRequestSent&) = default;
};

// The bootloader answered (after the first block went out).
struct BootloaderAnswered {
  std::uint16_t version = 0;  // major in the high byte
  friend bool operator==(const BootloaderAnswered&, const BootloaderAnswered&) = default;
};

// Before every try of the start command: what the node is asked to check.
struct ImageCheckAsked {
  std::uint16_t bootloaderVersion = 0;
  std::uint8_t chipClass = 0;
  std::int32_t imageLength = 0;
  std::uint32_t imageCrc = 0;
  friend bool operator==(const ImageCheckAsked&, const ImageCheckAsked&) = default;
};

// An error reply: the sector goes again from its start, at the next try.
struct UploadRewound {
  std::int32_t bytesDone = 0;  // the sector's start
  std::int32_t bytesTotal = 0;
  friend bool operator==(const UploadRewound&, const UploadRewound&) = default;
};

// The upload ended; the machine is idle again.
struct UploadEnded {
  UploadOutcome outcome = UploadOutcome::kSuccess;
  std::int32_t bytesAcknowledged = 0;  // the most the node acknowledged, from address 0
  std::int32_t bytesTotal = 0;
  friend bool operator==(const UploadEnded&, const UploadEnded&) = default;
};

using UploadEvent = std::variant<UploadTrySent, LoneBootRequestSent, BootloaderAnswered,
                                 ImageCheckAsked, UploadRewound, UploadEnded>;

class UploadObserver {
 public:
  virtual ~UploadObserver() = default;
  // Need not return at once: a window waits on a message box at UploadEnded.
  // The machine has finished its transition before it reports an end, and
  // does nothing after.
  virtual void OnUploadEvent(const UploadEvent& event) = 0;
};

}  // namespace varnok
