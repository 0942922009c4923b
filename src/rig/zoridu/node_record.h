// What the tool knows of one node after reading it: each part is present
// only when the node answered that request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "artnet/artnet_frames.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"

namespace varnok::rig {

struct NodeRecord {
  Mac mac{};
  Ipv4 address = 0;
  std::optional<SettingsReply> settings;
  std::optional<ArtPollReplyInfo> poll;
  std::optional<Uid> rdmUid;
  std::optional<OutputsReply> outputs;
  std::optional<AutoPatchReply> autoPatch;
  std::vector<std::string> unanswered;  // requests that got no complete answer
  std::string readFailure;              // why the settings request failed ("no answer", ...)
  bool unreachable = false;             // it could not even be sent: no route from here
  // The MAC that answered a read meant for `mac` (another device on its address).
  std::optional<Mac> answeredAs;

  bool Answered() const { return settings.has_value(); }
};

// What a command asks of a node; an empty field is left as it is.
struct WantedSettings {
  std::optional<Ipv4> address;
  std::optional<Ipv4> netmask;
  std::optional<Ipv4> broadcast;
  std::optional<Ipv4> server;
  std::optional<Ipv4> gateway;
  std::optional<std::uint16_t> artNetPort;
  std::optional<std::uint16_t> universe;
  std::optional<std::uint8_t> outputBits;
  std::optional<AutoPatchSettings> autoPatch;
};

// Written as everywhere else (common/mac.h).
using varnok::MacText;
// The enabled outputs, 1 to 4, of the output bits.
std::vector<int> OutputNumbers(std::uint8_t outputBits);

}  // namespace varnok::rig
