// A firmware upgrade of many nodes: the S-record file read once, every
// node flashed from it through an UploadFleet on the caller's engine and
// port, and what each node's upload came to. varnok-cli upgrade and the
// rig window both run it; the observer shows the progress.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "rig/zoridu/engine.h"
#include "rig/zoridu/upload_fleet.h"

namespace varnok::rig {

// The image in `file` for every node; nothing, with the reason (without
// the file's name), when it cannot be read, holds no data, or is shaped so
// that a node could load only part of it: a whole rig flashed from a cut
// file would need recovering node by node.
std::unique_ptr<FirmwareImage> LoadUpgradeImage(const std::string& file, std::string* error);

struct UpgradeSettings {
  std::uint16_t nodePort = 0;
  std::size_t jobs = 8;  // uploads at once
  // Far above a healthy 1 MiB upload (seconds), far below hours.
  std::chrono::seconds deadline{600};
};

// What one node's upload came to.
struct NodeUpgrade {
  std::string name;
  Ipv4 address = 0;
  bool started = false;  // its turn came
  UpgradeResult result = UpgradeResult::kNotStarted;
  double seconds = 0;
  std::uint16_t bootloader = 0;  // 0: the bootloader never answered
  std::int32_t bytes = 0;        // acknowledged by the node

  // It did not start a new program and its bootloader answered: it waits
  // there for another upgrade.
  bool InBootloader() const { return result != UpgradeResult::kOk && bootloader != 0; }
};

// What `upload` (null for a node whose turn never came) came to.
NodeUpgrade UpgradeOf(std::string name, Ipv4 address, const NodeUpload* upload);

class UpgradeJob {
 public:
  UpgradeJob(Engine& engine, DatagramPort& port, std::unique_ptr<FirmwareImage> image,
             const UpgradeSettings& settings, FleetObserver& observer);
  UpgradeJob(const UpgradeJob&) = delete;
  UpgradeJob& operator=(const UpgradeJob&) = delete;

  const FirmwareImage& image() const { return *image_; }
  // Add the nodes, then Run (a loop of the job's own engine) or Start and
  // Finish once Done (a driver of its own); Interrupt as the user asks.
  UploadFleet& fleet() { return fleet_; }
  const UploadFleet& fleet() const { return fleet_; }

  // Every node added, in order.
  std::vector<NodeUpgrade> Results() const;
  // How many nodes came to each result, by its name ("ok", "timeout", ...).
  std::map<std::string, int> Counts() const;

 private:
  std::unique_ptr<FirmwareImage> image_;  // read-only while the nodes are flashed
  UploadFleet fleet_;
};

}  // namespace varnok::rig
