// One node's firmware upload for varnok-cli upgrade and the rig window: the
// window's upload machine, its frames sent only to the node's own address,
// fed only what that address sends; its events give the node's phase, bytes
// and result, the clock it is given its seconds. Many run side by side on
// the one socket.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"
#include "firmware/upload_machine.h"
#include "net/ipv4_text.h"
#include "rig/core/datagram_port.h"
#include "rig/core/engine_clock.h"

namespace varnok::rig {

enum class UpgradeResult {
  kOk,           // the node acknowledged StartProgram
  kTimeout,      // it stopped answering
  kFlashError,   // ten error replies in one sector
  kRejected,     // it refused the image at StartProgram
  kNotFound,     // never reached
  kInterrupted,  // stopped by the user, the node left in its bootloader
  kNotStarted,   // stopped by the user before its turn
  kDeadline,     // still running at its deadline, the node left in its bootloader
};

// "ok", "timeout", "flash-error", ...
const char* ResultName(UpgradeResult result);

class NodeUpload final : private UploadPorts {
 public:
  // `address` must name one node: an upload is never broadcast.
  NodeUpload(const FirmwareImage& image, DatagramPort& datagramPort, const EngineClock& clock,
             Ipv4 address, std::uint16_t port);
  NodeUpload(const NodeUpload&) = delete;
  NodeUpload& operator=(const NodeUpload&) = delete;

  void Start();
  // A datagram from the node's address.
  void HandleDatagram(ByteView datagram);
  void Tick();  // every 100 ms
  // Ctrl-C: ends once the block in flight is acknowledged (at once while
  // the bootloader has not answered); a node already starting its program
  // finishes.
  void StopAfterCurrentBlock();
  void StopNow();
  // Its deadline passed: ends at once.
  void Expire();

  bool Finished() const { return result_.has_value(); }
  std::optional<UpgradeResult> result() const { return result_; }
  Ipv4 address() const { return address_; }
  UploadState state() const { return phase_; }
  bool stopping() const { return stopping_; }
  // Bytes the node has acknowledged, from address 0 up.
  std::int32_t BytesDone() const;
  std::int32_t BytesTotal() const { return image_.length; }
  // 0 until the bootloader answered.
  std::uint16_t BootloaderVersion() const { return bootloaderVersion_; }
  double Seconds() const;

 private:
  void SendBootFrame(const Bytes& frame) override;
  void OnUploadEvent(const UploadEvent& event) override;
  // True when the reply acknowledges what is in flight, so a stop can end here.
  bool AcknowledgesCurrentStep(ByteView datagram) const;
  void End(UpgradeResult result);

  const FirmwareImage& image_;
  DatagramPort& datagramPort_;
  const EngineClock& clock_;
  Ipv4 address_;
  std::uint16_t port_;
  UploadMachine machine_;
  bool stopping_ = false;
  // What the machine last reported.
  UploadState phase_ = UploadState::kIdle;
  std::int32_t bytesDone_ = 0;
  std::uint16_t bootloaderVersion_ = 0;
  std::int32_t bytesAtEnd_ = 0;
  std::optional<UpgradeResult> result_;
  Clock::time_point started_{}, ended_{};
};

}  // namespace varnok::rig
