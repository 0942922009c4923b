// What a simulated standard Art-Net 4 node keeps (another maker's node, not
// ours): names, its binds of up to four ports with their port-addresses and
// merge modes, the indicator, its IP settings and the RDM devices behind
// each output port.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "artnet/artnet_frames.h"
#include "net/ipv4_text.h"

namespace varnok::sim {

struct SimRdmDevice {
  Uid uid{};
  std::string label;
  std::uint16_t startAddress = 1;
  std::uint16_t footprint = 4;
  std::uint16_t modelId = 0x0100;
  std::string softwareVersion = "1.0.0";
  bool identifying = false;
};

struct SimStandardPort {
  bool output = true;
  std::uint8_t portSwitch = 0;   // the low four bits of its port-address
  bool alsoInput = false;        // an output that receives DMX too (its input side:)
  std::uint8_t inputSwitch = 0;  // the low four bits of the input side's port-address
  bool ltp = false;              // merge mode: LTP instead of HTP
  std::vector<SimRdmDevice> devices;
};

// One BindIndex: its own ArtPollReply, with one Net and Sub-Net for its ports.
struct SimBind {
  std::uint8_t net = 0, subNet = 0;
  std::vector<SimStandardPort> ports;  // one to four
};

struct SimStandardNode {
  std::string shortName, longName;
  Indicator indicator = Indicator::kNormal;
  bool dhcp = false;
  Ipv4 factoryAddress = 0;
  std::optional<Ipv4> claimedAddress;  // named in its replies instead of its own
  std::vector<SimBind> binds;
  // An older node: 207-byte replies without BindIp and BindIndex, one per
  // bind, and an ArtAddress always meant for its first bind.
  bool unboundReplies = false;
};

}  // namespace varnok::sim
