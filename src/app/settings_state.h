// The one record of per-run state of the settings window. It belongs to
// SettingsDialog and is touched only on the user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "artnet/artnet_frames.h"
#include "common/art_net_port.h"
#include "firmware/firmware_image.h"
#include "jobproto/discovery_frames.h"
#include "net/endpoint.h"
#include "net/ipv4_text.h"

namespace varnok {

// Values of the bound controls, copied by TakeFields and ShowFields.
// Handlers work on these, not on the controls.
struct StoredFields {
  std::string targetIp;        // 1001
  std::string serverIp;        // 1004
  std::string gatewayIp;       // 1006
  std::string broadcastIp;     // 1009
  std::string netmask;         // 1011
  std::string artNetPort;      // 1018
  std::string artNetUniverse;  // 1023
  std::string bufferSteps;     // 1048
  std::string lowThreshold;    // 1055
  std::string highThreshold;   // 1056
  std::string tmpPort;         // 1058
  bool gamma = false;          // 1050
  bool postMbi = false;        // 1062
  std::array<bool, 4> out{};   // 1065-1068
};

// Where a datagram went.
struct SettingsState {
  // Where the last datagram went, recorded by the send itself: the test
  // burst follows it. Before the first send, the stored target, when that
  // is an address.
  std::optional<Endpoint> lastSend;

  // Hand-over to the next tick.
  bool refreshPending = false;
  bool autoSelectPending = false;

  // The selected node.
  Mac deviceMac{};
  Uid rdmUid{};
  std::uint16_t universe = 0;
  std::uint16_t anPort = kArtNetPort;
  bool tmpPortMode = false;

  // Faders.
  DmxFrame dmxFrame{};
  std::uint16_t dmxRepeatsLeft = 0;

  // Firmware: the image exists from the window initialisation to the close.
  std::string firmwarePath;
  std::unique_ptr<FirmwareImage> firmwareImage;

  StoredFields fields;
};

}  // namespace varnok
