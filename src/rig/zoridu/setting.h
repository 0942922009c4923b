// The name of each node setting a command can change: one row each in the
// setting table, the key of its texts and checks.
#pragma once

namespace varnok::rig {

// Names a row of the setting table.
enum class Setting {
  kNetmask,
  kBroadcast,
  kServer,
  kGateway,
  kOutputs,
  kAutoPatch,
  kUniverse,
  kArtNetPort,
  kAddress,
};

const char* SettingName(Setting setting);  // "ip", "netmask", ... "artnet_port"

}  // namespace varnok::rig
