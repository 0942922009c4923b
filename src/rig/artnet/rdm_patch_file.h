// The RDM patch backup of one node (docs/rdm-patch-format.md): every device
// behind its ports, kept by UID with its model, personality, start address
// and label; and the plan that puts a rig back as a file says, which only
// compares (it sends nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "artnet/rdm_packet.h"
#include "rig/artnet/rdm_survey.h"

namespace varnok::rig {

inline constexpr const char* kRdmPatchFormat = "varnok-rdm-patch";
inline constexpr int kRdmPatchVersion = 1;

struct RdmPatchEntry {
  Uid uid{};
  int port = 0;  // the node's port it was behind (information: a device is found by UID)
  std::uint16_t universe = 0;
  std::uint16_t manufacturer = 0;  // the UID's ESTA code
  std::uint16_t model = 0;         // DEVICE_INFO's model id
  std::string modelDescription;    // information only
  std::uint8_t personality = 1;
  std::uint16_t footprint = 0;                // information only
  std::optional<std::uint16_t> startAddress;  // nothing for footprint 0
  std::optional<std::string> label;           // nothing when it was not read (Latin-1)
};

struct RdmPatchFile {
  std::string node;                    // the node's address when it was written
  std::string time;                    // "2026-12-18T08:00:00Z"
  std::vector<RdmPatchEntry> devices;  // by UID
};

// The devices of a survey that read whole (DEVICE_INFO and the start address
// of a device with a footprint); the others are named in *problems and left
// out. Broadcast UIDs are never devices.
RdmPatchFile RdmPatchOf(const std::vector<RdmDeviceRow>& devices, const std::string& node,
                        const std::string& time, std::vector<std::string>* problems);
// {"format": "varnok-rdm-patch", "version": 1, "node": ..., "time": ..., "devices": [...]}
std::string RdmPatchJson(const RdmPatchFile& file);
// Nothing, with the reason, when the text is not such a document.
std::optional<RdmPatchFile> ParseRdmPatch(const std::string& text, std::string* error);
// The file read and parsed; nothing, with "FILE: reason", when it cannot be.
std::optional<RdmPatchFile> LoadRdmPatchFile(const std::string& path, std::string* error);

// What restoring one device does: personality first, then start address, then label.
struct RdmRestoreStep {
  Uid uid{};
  int port = 0;                                                      // the port it is behind now
  std::optional<std::uint8_t> personalityNow, personalityWanted;     // set when they differ
  std::optional<std::uint16_t> startAddressNow, startAddressWanted;  // set when they differ
  std::optional<std::string> labelNow, labelWanted;                  // set when they differ
  bool Changes() const {
    return personalityWanted.has_value() || startAddressWanted.has_value() ||
           labelWanted.has_value();
  }
};

struct RdmRestorePlan {
  std::vector<RdmRestoreStep> steps;  // every device of the file found on the rig, same model
  std::vector<Uid> missingFromRig;    // in the file, not behind the node's ports
  std::vector<Uid> notInFile;         // on the rig, not in the file
  // In the file and on the rig with another manufacturer or model: never touched.
  struct Mismatch {
    Uid uid{};
    std::uint16_t modelInFile = 0, modelOnRig = 0;
  };
  std::vector<Mismatch> modelDiffers;
  // Found on the rig but not read well enough to compare (its reason).
  std::vector<std::pair<Uid, std::string>> unreadable;
  bool Clean() const {
    return missingFromRig.empty() && modelDiffers.empty() && unreadable.empty();
  }
};

RdmRestorePlan PlanRdmRestore(const RdmPatchFile& file, const std::vector<RdmDeviceRow>& rig);

}  // namespace varnok::rig
