// The end of varnok-cli upgrade: one row per node, as a table or as JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"
#include "rig/zoridu/node_upload.h"

namespace varnok::cli {

struct UpgradeRow {
  std::optional<Mac> mac;  // unknown for an address that never answered
  std::optional<Ipv4> ip;  // unknown for a MAC that never answered
  rig::UpgradeResult result = rig::UpgradeResult::kNotFound;
  double seconds = 0;
  std::uint16_t bootloader = 0;                 // 0: the bootloader never answered
  std::int32_t bytes = 0;                       // acknowledged by the node
  std::optional<AutoPatchReply> before, after;  // firmware read before and after
};

// NODE, IP, RESULT, SECONDS, BOOTLOADER, FIRMWARE ("1.07 -> 1.08"); "-"
// for what is unknown.
std::string UpgradeTable(const std::vector<UpgradeRow>& rows);

// [{mac, ip, result, seconds, bootloader, bytes, firmware_before, firmware_after}]
nlohmann::json UpgradeJson(const std::vector<UpgradeRow>& rows);

}  // namespace varnok::cli
