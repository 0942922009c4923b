// Many NodeUploads through one engine: at most `jobs` at once, each fed
// only what its node's address sends, all ticked every 100 ms of the
// monotonic clock. Ctrl-C (through the interrupt pipe) starts no new node
// and lets the running ones finish their current block; a second one stops
// them at once.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "cli/engine.h"
#include "cli/interrupt_pipe.h"
#include "cli/node_upload.h"
#include "cli/upload_progress.h"

namespace varnok::cli {

class UploadFleet {
 public:
  struct Slot {
    std::string name;  // for progress lines
    Ipv4 address = 0;
    std::unique_ptr<NodeUpload> upload;  // null until its turn came

    UpgradeResult Result() const {
      return upload && upload->result() ? *upload->result() : UpgradeResult::kNotStarted;
    }
  };

  UploadFleet(Engine& engine, const UdpEndpoint& endpoint, const FirmwareImage& image,
              std::uint16_t nodePort, std::size_t jobs, UploadProgress& progress);

  void Add(std::string name, Ipv4 address);
  // Runs every upload to its end (or until interrupted); true when the user
  // interrupted. `interrupts` may be null.
  bool Run(InterruptPipe* interrupts);
  const std::deque<Slot>& slots() const { return slots_; }

 private:
  void StartMore();
  void AfterEvent(Slot& slot);
  void OnTick();
  void OnInterrupt(int count);

  Engine& engine_;
  const UdpEndpoint& endpoint_;
  const FirmwareImage& image_;
  std::uint16_t nodePort_;
  std::size_t jobs_;
  UploadProgress& progress_;
  std::deque<Slot> slots_;  // stable references: sinks hold them
  std::size_t next_ = 0;    // the first slot not yet started
  std::size_t running_ = 0;
  bool interrupted_ = false;
};

}  // namespace varnok::cli
