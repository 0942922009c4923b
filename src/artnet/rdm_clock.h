// RDM (E1.20) inside ArtRdm, for the node's real-time clock parameter.
// The node expects the START Code inside the packet, Port ID 0,
// Transaction Number 0 and Net 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "artnet/artnet_frames.h"
#include "artnet/rdm_packet.h"
#include "common/bytes.h"

namespace varnok {

namespace rdm {
inline constexpr std::uint16_t kClockPid = 0xC61A;
inline constexpr Uid kControllerUid = {0x4F, 0x4C, 0xFE, 0x01, 0x00, 0x00};
}  // namespace rdm

struct RdmRequest {
  Uid destination{};
  Uid source = rdm::kControllerUid;
  std::uint8_t universeLow = 0;  // Address field of ArtRdm
  std::uint16_t subDevice = 0;
  std::uint8_t commandClass = 0;
  std::uint16_t parameterId = 0;
  Bytes parameterData;  // at most 255 bytes
};
Bytes BuildArtRdm(const RdmRequest& request);  // 50 + PDL bytes

std::uint8_t ToBcd(int value);    // 0-99
int FromBcd(std::uint8_t value);  // nibbles above 9 not rejected

struct ClockTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0, weekday = 0;
};
// 01, seconds, minutes, hours, day, month, weekday, year - 2000, all BCD.
// Nothing for a year outside 2000-2099.
std::optional<std::array<std::uint8_t, 8>> BuildClockData(const ClockTime& time);

// "%02d:%02d:%02d %02d/%02d/%04d" when the ArtRdm is a clock
// GET_COMMAND_RESPONSE; nothing otherwise (and nothing when too short).
std::optional<std::string> ParseClockReplyLine(ByteView datagram);

// What the simulated node reads of a request and answers with.
struct ArtRdmView {
  std::uint8_t universeLow = 0;
  Uid destination{}, source{};
  std::uint16_t subDevice = 0;
  std::uint8_t commandClass = 0;
  std::uint16_t parameterId = 0;
  Bytes parameterData;
  bool checksumValid = false;
};
Parsed<ArtRdmView> ParseArtRdm(ByteView datagram);

}  // namespace varnok
