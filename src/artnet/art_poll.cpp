#include "artnet/artnet_frames.h"

namespace varnok {

Bytes BuildArtPoll() {
  const std::uint8_t payload[2] = {
      0x01,  // Flags: TalkToMe
      0x00,  // DiagPriority
  };
  return BuildArtNet(artnet::kOpPoll, payload);
}

}  // namespace varnok
