// What a simulated Art-Net 4 node keeps (another maker's node, not
// ours): names, its binds of up to four ports with their port-addresses and
// merge modes, the indicator, its IP settings and the RDM devices behind
// each output port.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "artnet/artnet_frames.h"
#include "net/ipv4_text.h"

namespace varnok::sim {

// An answer a device keeps for a later GET of QUEUED_MESSAGE.
struct SimQueuedAnswer {
  std::uint8_t commandClass = 0;  // of the response
  std::uint16_t parameterId = 0;
  Bytes data;
};

struct SimPersonality {
  std::uint16_t footprint = 0;
  std::string description;
};

struct SimSensor {
  std::uint8_t type = 0x00;  // temperature
  std::uint8_t unit = 0x01;  // degrees Celsius
  std::int16_t present = 0, lowest = 0, highest = 0;
  std::string description;
};

struct SimRdmDevice {
  Uid uid{};
  std::string label;
  std::uint16_t startAddress = 1;
  std::uint16_t footprint = 4;  // the current personality's, when it has personalities
  std::uint16_t modelId = 0x0100;
  std::uint16_t productCategory = 0x0101;  // fixed fixture
  std::string softwareVersion = "1.0.0";
  std::string manufacturerLabel = "Varnok Simulations";
  std::string modelDescription = "Simulated dimmer";
  bool identifying = false;
  // Personality n is personalities[n - 1]; none: one personality of `footprint`.
  std::vector<SimPersonality> personalities;
  std::uint8_t personality = 1;
  std::vector<SimSensor> sensors;
  std::optional<std::uint32_t> deviceHours, lampHours;
  std::uint16_t subDevices = 0;
  // False: it answers SUPPORTED_PARAMETERS with only the parameters every
  // device has, and refuses the optional ones a patch reads beside DEVICE_LABEL.
  bool optionalParameters = true;
  // Refuses every SET with NACK write protect (a device locked at its panel).
  bool writeProtected = false;
  // Above 0: a SET it takes is answered ACK_TIMER naming this many tenths of
  // a second, and its ACK waits in `queued` for a GET of QUEUED_MESSAGE.
  std::uint16_t ackTimerTenths = 0;
  std::deque<SimQueuedAnswer> queued;
};

struct SimArtNetNodePort {
  bool output = true;
  std::uint8_t portSwitch = 0;   // the low four bits of its port-address
  bool alsoInput = false;        // an output that receives DMX too (its input side:)
  std::uint8_t inputSwitch = 0;  // the low four bits of the input side's port-address
  bool ltp = false;              // merge mode: LTP instead of HTP
  // RDM disabled (GoodOutputB bit 7); idle: outputs no data (GoodOutputA bit
  // 7 clear), as an unpatched port of olad. Neither answers RDM.
  bool rdmOff = false;
  bool idle = false;
  std::vector<SimRdmDevice> devices;
  std::vector<Uid> tableExtras;  // UIDs its table lists after the devices' (a broadcast UID)
};

// One BindIndex: its own ArtPollReply, with one Net and Sub-Net for its ports.
struct SimBind {
  std::uint8_t net = 0, subNet = 0;
  std::vector<SimArtNetNodePort> ports;  // one to four
};

struct SimArtNetNode {
  std::string shortName, longName;
  Indicator indicator = Indicator::kNormal;
  bool rdm = true;  // Status1 says it can do RDM; without, it answers no RDM
  bool dhcp = false;
  Ipv4 factoryAddress = 0;
  std::optional<Ipv4> claimedAddress;  // named in its replies instead of its own
  std::vector<SimBind> binds;
  // An older node: 207-byte replies without BindIp and BindIndex, one per
  // bind, and an ArtAddress always meant for its first bind.
  bool unboundReplies = false;
};

}  // namespace varnok::sim
