// RDM (E1.20) packets: the request a controller sends and the response a
// responder gives, with the checksum, the parameters the tool uses and the
// NACK reasons. Art-Net carries these packets in ArtRdm.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/parsed.h"

namespace varnok {

using Uid = std::array<std::uint8_t, 6>;

namespace rdm {
inline constexpr std::uint8_t kStartCode = 0xCC;
inline constexpr std::uint8_t kSubStartCode = 0x01;
inline constexpr std::size_t kMinPacket = 26;  // START Code to checksum, no parameter data

inline constexpr std::uint8_t kGetCommand = 0x20;
inline constexpr std::uint8_t kGetCommandResponse = 0x21;
inline constexpr std::uint8_t kSetCommand = 0x30;
inline constexpr std::uint8_t kSetCommandResponse = 0x31;

// Response types, in the Port ID field of a response.
inline constexpr std::uint8_t kAck = 0x00;
inline constexpr std::uint8_t kAckTimer = 0x01;
inline constexpr std::uint8_t kNackReason = 0x02;
inline constexpr std::uint8_t kAckOverflow = 0x03;

inline constexpr std::uint16_t kPidQueuedMessage = 0x0020;
inline constexpr std::uint16_t kPidStatusMessages = 0x0030;
inline constexpr std::uint16_t kPidDeviceInfo = 0x0060;
inline constexpr std::uint16_t kPidDeviceLabel = 0x0082;
inline constexpr std::uint16_t kPidSoftwareVersionLabel = 0x00C0;
inline constexpr std::uint16_t kPidDmxStartAddress = 0x00F0;
inline constexpr std::uint16_t kPidIdentifyDevice = 0x1000;

inline constexpr std::uint16_t kNackUnknownPid = 0x0000;
inline constexpr std::uint16_t kNackFormatError = 0x0001;
inline constexpr std::uint16_t kNackUnsupportedCommandClass = 0x0005;
inline constexpr std::uint16_t kNackDataOutOfRange = 0x0006;

// The status type a QUEUED_MESSAGE GET asks for: errors only when nothing is queued.
inline constexpr std::uint8_t kStatusError = 0x04;

inline constexpr std::size_t kMaxLabel = 32;  // DEVICE_LABEL and SOFTWARE_VERSION_LABEL
}  // namespace rdm

struct RdmPacket {
  Uid destination{}, source{};
  std::uint8_t transaction = 0;
  std::uint8_t portOrResponse = 0;  // Port ID in a request, response type in a response
  std::uint8_t messageCount = 0;
  std::uint16_t subDevice = 0;
  std::uint8_t commandClass = 0;
  std::uint16_t parameterId = 0;
  Bytes parameterData;  // at most 231 bytes
};

// START Code first, checksum last: 26 + PDL bytes.
Bytes BuildRdmPacket(const RdmPacket& packet);
// Refuses a packet too short for its PDL, with a wrong START or sub-start
// code, a Message Length that is not 24 + PDL, or a bad checksum.
Parsed<RdmPacket> ParseRdmPacket(ByteView bytes);

// Sum of the bytes from the START Code to the last parameter-data byte.
std::uint16_t RdmChecksum(ByteView bytes);

// DEVICE_INFO's parameter data (19 bytes).
struct RdmDeviceInfo {
  std::uint16_t protocolVersion = 0x0100;
  std::uint16_t modelId = 0;
  std::uint16_t productCategory = 0;
  std::uint32_t softwareVersionId = 0;
  std::uint16_t footprint = 0;
  std::uint8_t personality = 1, personalityCount = 1;
  std::uint16_t startAddress = 0;  // 0xFFFF: the device has no footprint
  std::uint16_t subDeviceCount = 0;
  std::uint8_t sensorCount = 0;
};
Bytes BuildDeviceInfo(const RdmDeviceInfo& info);
Parsed<RdmDeviceInfo> ParseDeviceInfo(ByteView parameterData);

// "unknown PID", "data out of range", ...; the number in hex for a reason E1.20 does not name.
std::string NackReasonText(std::uint16_t reason);
// "DEVICE_INFO", ...; "PID 0x1234" for others.
std::string ParameterName(std::uint16_t parameterId);
// "4F4C:FE010000"
std::string UidText(const Uid& uid);
// "7FF0:00010203" or twelve hex digits; nothing for anything else.
std::optional<Uid> UidFromText(const std::string& text);
// FFFF:FFFFFFFF (every device) or mmmm:FFFFFFFF (every device of one
// manufacturer): an address for many devices, never one device.
bool IsBroadcastUid(const Uid& uid);

}  // namespace varnok
