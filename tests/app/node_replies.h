// What a node sends the tool, or a third host pretending to be one, built
// by the codecs the simulated node uses.
#pragma once

#include <string>

#include "artnet/artnet_frames.h"
#include "artnet/rdm_clock.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"

namespace varnok::testing {

inline Bytes NodeDiscoverReply(const Mac& mac, Ipv4 address) {
  return BuildDiscoverReply({mac, address});
}

inline Bytes NodeSettingsReply(const Mac& mac, std::uint16_t anPort = 6454) {
  SettingsReply reply;
  reply.mac = mac;
  reply.netmask = 0xFFFFFF00u;
  reply.broadcast = 0x0A0100FFu;
  reply.anPort = anPort;
  reply.server = 0x0A010001u;
  reply.gateway = 0x0A010001u;
  return BuildSettingsReply(reply, false);
}

inline Bytes NodePollReply(std::uint16_t universe, const std::string& longName) {
  ArtPollReplyContent content;
  content.versionHigh = 1;
  content.versionLow = 5;
  // Splits a 15-bit universe into Net (7 bits), Sub-Net (4) and port (4). For example 0x7FF gives
  // 7, 15 and 15, while universe 3 gives 0, 0 and 3.
  content.netSwitch = static_cast<std::uint8_t>((universe >> 8) & 0x7F);
  content.subSwitch = static_cast<std::uint8_t>((universe >> 4) & 0x0F);
  content.swIn[0] = content.swOut[0] = static_cast<std::uint8_t>(universe & 0x0F);
  content.longName = longName;
  return BuildArtPollReply(content);
}

// The answer to a GET of the clock: 15:21:42 on 20/03/2017.
inline Bytes NodeClockReply(const Uid& node) {
  RdmRequest response;
  // A response runs from node to controller, so the node's UID goes into the source.
  response.destination = rdm::kControllerUid;
  response.source = node;
  response.commandClass = rdm::kGetCommandResponse;
  response.parameterId = rdm::kClockPid;
  // The values are BCD and the time runs seconds first: 42 21 15 reads as 15:21:42. Day 20, month
  // 03 and year 17 follow.
  response.parameterData = {0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17};
  return BuildArtRdm(response);
}

inline Bytes NodeOutputsReply(std::uint8_t bits) { return BuildOutputsReply({bits, 0x12, 0x0A}); }

inline Bytes NodeAutoPatchReply(std::uint8_t bufferSteps) {
  return BuildAutoPatchReply({0x09, 0x02, {0x31, bufferSteps, 70, 95, 0x0D}});
}

}  // namespace varnok::testing
