/*
 * Loads and checks the firmware image of an upgrade, then hands it to an UploadFleet and sums up
 * what each node's upload came to. The image must load before an UpgradeJob is made, since the job
 * dereferences it at once. Results and Counts read the fleet's slots and can be called at any
 * time, also for nodes not started.
 */
#include "rig/zoridu/upgrade_job.h"

#include <filesystem>
#include <system_error>

#include "firmware/srec_loader.h"
#include "firmware/srec_shape.h"

namespace varnok::rig {

std::unique_ptr<FirmwareImage> LoadUpgradeImage(const std::string& file, std::string* error) {
  auto image = std::make_unique<FirmwareImage>();
  SrecShape shape;
  const SrecLoadResult loaded = LoadSrecFile(file, *image, &shape);
  if (loaded != SrecLoadResult::kLoaded) {
    std::string message = SrecLoadMessage(loaded);
    // The error_code overload reports a failed status call here instead of throwing.
    std::error_code noStatus;
    const auto type = std::filesystem::status(file, noStatus).type();
    if (type != std::filesystem::file_type::regular &&
        type != std::filesystem::file_type::not_found) {
      message += " It is not a regular file (a FIFO, a device or a folder is not read).";
    }
    *error = message.empty() ? "cannot be read" : message;
    return nullptr;
  }
  if (std::string problem = SrecShapeProblem(shape); !problem.empty()) {
    *error = std::move(problem);
    return nullptr;
  }
  if (image->length <= 0) {
    *error = "holds no data to flash";
    return nullptr;
  }
  return image;
}

// The image must not be null. image_ is declared before fleet_, so it is set when fleet_ binds to
// it and is destroyed after it.
UpgradeJob::UpgradeJob(Engine& engine, DatagramPort& port, std::unique_ptr<FirmwareImage> image,
                       const UpgradeSettings& settings, FleetObserver& observer)
    : image_(std::move(image)),
      fleet_(engine, port, *image_, settings.nodePort, settings.jobs, settings.deadline, observer) {
}

NodeUpgrade UpgradeOf(std::string name, Ipv4 address, const NodeUpload* upload) {
  NodeUpgrade node;
  node.name = std::move(name);
  node.address = address;
  if (upload != nullptr) {
    node.started = true;
    // An upload still running has no result yet: it shows as started with kNotStarted.
    node.result = upload->result().value_or(UpgradeResult::kNotStarted);
    node.seconds = upload->Seconds();
    node.bootloader = upload->BootloaderVersion();
    node.bytes = upload->BytesDone();
  }
  return node;
}

std::vector<NodeUpgrade> UpgradeJob::Results() const {
  std::vector<NodeUpgrade> results;
  for (const UploadFleet::Slot& slot : fleet_.Nodes()) {
    results.push_back(UpgradeOf(slot.name, slot.address, slot.upload.get()));
  }
  return results;
}

std::map<std::string, int> UpgradeJob::Counts() const {
  std::map<std::string, int> counts;
  // Each slot counts once, so the counts add up to the number of nodes added; unfinished ones
  // count as not started.
  for (const UploadFleet::Slot& slot : fleet_.Nodes()) ++counts[ResultName(slot.Result())];
  return counts;
}

}  // namespace varnok::rig
