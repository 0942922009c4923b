// The bootloader upload: a state machine driven by the start, the node's
// answers and a 100 ms tick. It holds no window or socket; it talks to the
// outside through UploadPorts, so several can run side by side.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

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
};

class UploadPorts : public UploadObserver {
 public:
  void OnUploadEvent(const UploadEvent&) override {}  // TEMPORARY
  // A complete job frame for the target node.
  virtual void SendBootFrame(const Bytes& frame) = 0;
  virtual void SetUploadCaption(const std::string&) {}  // button 1049
  virtual void SetBootloaderLine(const std::string&) {}    // line 1053
  virtual void DrawUploadProgress(std::uint8_t) {}        // 0 address mode, 15 countdown
  // Called after the state is back at Idle; returns when the user has seen it.
  virtual void ShowOutcome(UploadOutcome) {}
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
  void SendProgramBlock();
  std::int32_t BlockLengthAt(std::int32_t address) const;
  bool ErrorLimitReached() const;
  void SendStartProgram();
  std::uint32_t StartCrc() const;

  const FirmwareImage& image_;
  UploadPorts& ports_;
  UploadCounters counters_;
};

}  // namespace varnok
