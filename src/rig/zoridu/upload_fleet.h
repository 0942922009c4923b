// Many NodeUploads through one engine: at most `jobs` at once, each fed
// only what its node's address sends, all ticked every 100 ms of the
// engine's clock, which is their clock too. An interrupt starts no new node
// and lets the running ones finish their current block; a second one stops
// them at once. What the user sees of it is the observer's business.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rig/zoridu/engine.h"
#include "rig/zoridu/node_upload.h"

namespace varnok::rig {

// Told of every upload's progress (a terminal, a window's table).
class FleetObserver {
 public:
  virtual ~FleetObserver() = default;
  // After every event of a node.
  virtual void Step(const std::string& name, const NodeUpload& upload) = 0;
  // Every tick: the nodes still running.
  virtual void Redraw(const std::vector<std::pair<std::string, const NodeUpload*>>& running) = 0;
  // A node ended.
  virtual void Ended(const std::string& name, const NodeUpload& upload) = 0;
  // The first interrupt: no new node starts.
  virtual void Stopping() = 0;
};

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

  // Each upload ends at `deadline` after its start however it is going, so
  // that a node answering each block just in time cannot hold a slot for hours.
  UploadFleet(Engine& engine, DatagramPort& port, const FirmwareImage& image,
              std::uint16_t nodePort, std::size_t jobs, std::chrono::seconds deadline,
              FleetObserver& observer);

  void Add(std::string name, Ipv4 address);
  // Runs every upload to its end (or until interrupted); true when the user
  // interrupted.
  bool Run();
  // The same for a driver of its own (a window's timers): Start, then
  // Finish once Done holds (the observer's Ended tells when to look).
  void Start();
  bool Done() const { return running_ == 0 && (interrupted_ || next_ >= slots_.size()); }
  void Finish();
  // `count` interrupts arrived (while Run runs): the first lets running
  // uploads end after their current block, a second stops them at once.
  void Interrupt(int count);
  // Not slots(): a Qt window includes this, and Qt's keyword is a macro.
  const std::deque<Slot>& Nodes() const { return slots_; }

 private:
  void StartMore();
  void AfterEvent(Slot& slot);
  void OnTick();

  // The engine's time as a clock, so that the uploads' seconds and deadlines
  // run on whatever clock drives the engine.
  class EngineTime final : public EngineClock {
   public:
    explicit EngineTime(const Engine& engine) : engine_(engine) {}
    Clock::time_point Now() const override { return engine_.Now(); }

   private:
    const Engine& engine_;
  };

  Engine& engine_;
  EngineTime time_{engine_};
  DatagramPort& port_;
  const FirmwareImage& image_;
  std::uint16_t nodePort_;
  std::size_t jobs_;
  std::chrono::seconds deadline_;
  FleetObserver& observer_;
  std::deque<Slot> slots_;  // stable references: sinks hold them
  std::size_t next_ = 0;    // the first slot not yet started
  std::size_t running_ = 0;
  bool interrupted_ = false;
};

}  // namespace varnok::rig
