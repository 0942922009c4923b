/*
 * Turns RDM packets and DEVICE_INFO data into bytes and back, and turns PIDs, NACK reasons and
 * UIDs into text. Building and parsing use the same fixed offsets, so a layout change has to be
 * made on both sides. The packet checksum is computed last when building, over bytes already in
 * place, and compared last when parsing, once the lengths are known to fit. A parser returns
 * either the decoded struct or a Rejection that tells which test failed. No state is kept between
 * calls.
 */
#include "artnet/rdm_packet.h"

#include <algorithm>

#include "artnet/rdm_parameters.h"
#include "common/text_format.h"

namespace varnok {

namespace {
constexpr std::size_t kPdlAt = 23;
constexpr std::size_t kDataAt = 24;
// 24 header bytes and 231 data bytes make 255, the largest Message Length that fits its single
// byte.
constexpr std::size_t kMaxParameterData = 231;
constexpr std::size_t kDeviceInfoSize = 19;
}  // namespace

// A full packet has 255 bytes under the checksum, so the sum is at most 255 * 255 = 65025 and fits
// 16 bits. For longer input the cast keeps the low 16 bits.
std::uint16_t RdmChecksum(ByteView bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint16_t>(sum);
}

Bytes BuildRdmPacket(const RdmPacket& packet) {
  // Data beyond 231 bytes is cut here, before any length is written, so PDL, Message Length and
  // checksum agree on the shortened data: 300 bytes in give PDL 231 and a packet of 257 bytes.
  const std::size_t pdl = std::min(packet.parameterData.size(), kMaxParameterData);
  Bytes out(kDataAt + pdl + 2, 0);
  out[0] = rdm::kStartCode;
  out[1] = rdm::kSubStartCode;
  out[2] = static_cast<std::uint8_t>(kDataAt + pdl);  // Message Length: up to the checksum
  std::copy(packet.destination.begin(), packet.destination.end(), &out[3]);
  std::copy(packet.source.begin(), packet.source.end(), &out[9]);
  out[15] = packet.transaction;
  out[16] = packet.portOrResponse;
  out[17] = packet.messageCount;
  put_be16(&out[18], packet.subDevice);
  out[20] = packet.commandClass;
  put_be16(&out[21], packet.parameterId);
  out[kPdlAt] = static_cast<std::uint8_t>(pdl);
  std::copy_n(packet.parameterData.begin(), pdl, &out[kDataAt]);
  put_be16(&out[kDataAt + pdl], RdmChecksum(ByteView(out).first(kDataAt + pdl)));
  return out;
}

Parsed<RdmPacket> ParseRdmPacket(ByteView bytes) {
  // 26 bytes ensure that PDL, at offset 23, can be read; only PDL tells how long the packet has to
  // be.
  if (bytes.size() < rdm::kMinPacket) return TooShort(bytes.size(), rdm::kMinPacket);
  if (bytes[0] != rdm::kStartCode) {
    return Rejection{Rejection::Kind::kWrongStartCode, bytes[0], rdm::kStartCode};
  }
  if (bytes[1] != rdm::kSubStartCode) {
    return Rejection{Rejection::Kind::kWrongSubStartCode, bytes[1], rdm::kSubStartCode};
  }
  const std::size_t pdl = bytes[kPdlAt];
  // Has to come before the checksum test, which reads the two bytes after the data. PDL 4 needs 24
  // + 4 + 2 = 30 bytes; bytes after the checksum are ignored.
  if (bytes.size() < kDataAt + pdl + 2) return TooShort(bytes.size(), kDataAt + pdl + 2);
  // Also refuses a PDL above 231, since 24 + PDL would then exceed what one byte can hold.
  if (bytes[2] != kDataAt + pdl) {
    return Rejection{Rejection::Kind::kLengthMismatch, bytes[2], kDataAt + pdl};
  }
  if (get_be16(&bytes[kDataAt + pdl]) != RdmChecksum(bytes.first(kDataAt + pdl))) {
    return Rejection{Rejection::Kind::kBadChecksum};
  }
  RdmPacket packet;
  std::copy_n(&bytes[3], 6, packet.destination.begin());
  std::copy_n(&bytes[9], 6, packet.source.begin());
  packet.transaction = bytes[15];
  packet.portOrResponse = bytes[16];
  packet.messageCount = bytes[17];
  packet.subDevice = get_be16(&bytes[18]);
  packet.commandClass = bytes[20];
  packet.parameterId = get_be16(&bytes[21]);
  packet.parameterData.assign(&bytes[kDataAt], &bytes[kDataAt] + pdl);
  return packet;
}

Bytes BuildDeviceInfo(const RdmDeviceInfo& info) {
  Bytes out(kDeviceInfoSize, 0);
  put_be16(&out[0], info.protocolVersion);
  put_be16(&out[2], info.modelId);
  put_be16(&out[4], info.productCategory);
  put_be32(&out[6], info.softwareVersionId);
  put_be16(&out[10], info.footprint);
  out[12] = info.personality;
  out[13] = info.personalityCount;
  put_be16(&out[14], info.startAddress);
  put_be16(&out[16], info.subDeviceCount);
  out[18] = info.sensorCount;
  return out;
}

// Data longer than 19 bytes is accepted and the rest ignored.
Parsed<RdmDeviceInfo> ParseDeviceInfo(ByteView data) {
  if (data.size() < kDeviceInfoSize) return TooShort(data.size(), kDeviceInfoSize);
  RdmDeviceInfo info;
  info.protocolVersion = get_be16(&data[0]);
  info.modelId = get_be16(&data[2]);
  info.productCategory = get_be16(&data[4]);
  info.softwareVersionId = get_be32(&data[6]);
  info.footprint = get_be16(&data[10]);
  info.personality = data[12];
  info.personalityCount = data[13];
  info.startAddress = get_be16(&data[14]);
  info.subDeviceCount = get_be16(&data[16]);
  info.sensorCount = data[18];
  return info;
}

std::string NackReasonText(std::uint16_t reason) {
  static constexpr const char* kReasons[] = {
      "unknown PID",
      "format error",
      "hardware fault",
      "proxy reject",
      "write protect",
      "unsupported command class",
      "data out of range",
      "buffer full",
      "packet size unsupported",
      "sub-device out of range",
      "proxy buffer full",
  };
  // The reason is the index, so the order of the strings is the mapping: 6 gives "data out of
  // range", while 11, one past the end, gives "NACK reason 0x000B".
  if (reason < std::size(kReasons)) return kReasons[reason];
  return Format("NACK reason 0x%04X", unsigned{reason});
}

std::string ParameterName(std::uint16_t parameterId) {
  switch (parameterId) {
    case rdm::kPidDeviceInfo:
      return "DEVICE_INFO";
    case rdm::kPidDeviceLabel:
      return "DEVICE_LABEL";
    case rdm::kPidSoftwareVersionLabel:
      return "SOFTWARE_VERSION_LABEL";
    case rdm::kPidDmxStartAddress:
      return "DMX_START_ADDRESS";
    case rdm::kPidIdentifyDevice:
      return "IDENTIFY_DEVICE";
    case rdm::kPidQueuedMessage:
      return "QUEUED_MESSAGE";
    case rdm::kPidStatusMessages:
      return "STATUS_MESSAGES";
    case rdm::kPidSupportedParameters:
      return "SUPPORTED_PARAMETERS";
    case rdm::kPidDeviceModelDescription:
      return "DEVICE_MODEL_DESCRIPTION";
    case rdm::kPidManufacturerLabel:
      return "MANUFACTURER_LABEL";
    case rdm::kPidDmxPersonality:
      return "DMX_PERSONALITY";
    case rdm::kPidDmxPersonalityDescription:
      return "DMX_PERSONALITY_DESCRIPTION";
    case rdm::kPidSensorDefinition:
      return "SENSOR_DEFINITION";
    case rdm::kPidSensorValue:
      return "SENSOR_VALUE";
    case rdm::kPidDeviceHours:
      return "DEVICE_HOURS";
    case rdm::kPidLampHours:
      return "LAMP_HOURS";
    default:
      return Format("PID 0x%04X", unsigned{parameterId});
  }
}

std::string UidText(const Uid& uid) {
  return Format("%02X%02X:%02X%02X%02X%02X", uid[0], uid[1], uid[2], uid[3], uid[4], uid[5]);
}

std::optional<Uid> UidFromText(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c != ':') digits += c;
  }
  // Twelve digits in twelve characters mean no colon; in thirteen, exactly one, which must be at
  // index 4. Testing the size first keeps text[4] in range for short input.
  if (digits.size() != 12 || (text.size() != 12 && (text.size() != 13 || text[4] != ':'))) {
    return std::nullopt;
  }
  Uid uid{};
  for (std::size_t i = 0; i < 12; ++i) {
    const char c = digits[i];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return std::nullopt;
    // Two digits fill one byte, high one first: "7F" gives 7, then 7 * 16 + 15 = 127. This relies
    // on uid starting as zeros.
    uid[i / 2] = static_cast<std::uint8_t>(uid[i / 2] * 16 + v);
  }
  return uid;
}

// The two manufacturer bytes are not tested, so both forms of broadcast match.
bool IsBroadcastUid(const Uid& uid) {
  return uid[2] == 0xFF && uid[3] == 0xFF && uid[4] == 0xFF && uid[5] == 0xFF;
}

}  // namespace varnok
