// The bootloader upload: a state machine driven by the start, the node's
// answers and a 100 ms tick. It holds no window or socket; it sends through
// UploadPorts and reports neutral events (upload_events.h) there, so several
// can run side by side and each user shows them its own way.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/bytes.h"
#include "firmware/firmware_image.h"
#include "firmware/upload_events.h"

namespace varnok {

// The machine's tick: its waits are counted in these, and the window's timer
// that drives it runs at this period.
inline constexpr std::chrono::milliseconds kUploadTick{100};

struct UploadCounters {
  UploadState state = UploadState::kIdle;
  std::int16_t retriesLeft = 0;
  std::int16_t ticksLeft = 0;
  std::int16_t ticksPerTry = 0;
  std::int16_t errorCount = 0;
  // The block sent last drew an error reply: a node that answers so is
  // alive, and giving up on it is a flash error, not a time-out.
  bool lastTryRefused = false;
  std::int32_t uploadAddress = 0;
  std::int32_t blockLength = 0;
  std::uint16_t bootloaderVersion = 0;
  // The most the node has acknowledged in this upload: a refused block sends
  // the upload back to its sector's start, which says nothing of what it took.
  std::int32_t bytesAcknowledged = 0;
};

// The machine's outside: where its frames go, and who hears what it does.
class UploadPorts : public UploadObserver {
 public:
  // A complete job frame for the target node.
  virtual void SendBootFrame(const Bytes& frame) = 0;
};

class UploadMachine {
 public:
  UploadMachine(const FirmwareImage& image, UploadPorts& ports);

  bool InProgress() const { return counters_.state != UploadState::kIdle; }
  const UploadCounters& counters() const { return counters_; }

  // An image with length >= 0 is loaded: ask for the bootloader.
  void Start();
  // "Test Bootloader": one BootRequest, the state unchanged.
  void SendBootRequest();
  void HandleBootReply(ByteView datagram);  // job code 0xD5
  void HandleUploadError();                 // job code 0x99 from the node
  void UploadTick();                        // every kUploadTick

 private:
  void EnterPhase(UploadState state);
  void RenewTries();
  // The phase's command, its first try or a re-send.
  void SendTry();
  void SendProgramBlock();
  std::int32_t BlockLengthAt(std::int32_t address) const;
  bool ErrorLimitReached() const;
  void SendStartProgram();
  std::uint32_t StartCrc() const;
  void ReportTry();
  void End(UploadOutcome outcome);

  const FirmwareImage& image_;
  UploadPorts& ports_;
  UploadCounters counters_;
};

}  // namespace varnok
