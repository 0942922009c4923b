// The parameter data of the RDM parameters a patch reads beyond
// DEVICE_INFO: the list of supported parameters, personalities, sensors and
// hours. One builder (for the simulated devices and the tests) and one parser
// per parameter; each parser checks the length before it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/parsed.h"

namespace varnok {

namespace rdm {
inline constexpr std::uint16_t kPidSupportedParameters = 0x0050;
inline constexpr std::uint16_t kPidParameterDescription = 0x0051;
inline constexpr std::uint16_t kPidDeviceModelDescription = 0x0080;
inline constexpr std::uint16_t kPidManufacturerLabel = 0x0081;
inline constexpr std::uint16_t kPidDmxPersonality = 0x00E0;
inline constexpr std::uint16_t kPidDmxPersonalityDescription = 0x00E1;
inline constexpr std::uint16_t kPidSensorDefinition = 0x0200;
inline constexpr std::uint16_t kPidSensorValue = 0x0201;
inline constexpr std::uint16_t kPidDeviceHours = 0x0400;
inline constexpr std::uint16_t kPidLampHours = 0x0401;

// A sensor value is -32768 to 32767; a device that does not record the lowest
// and highest values answers 0 for them.
inline constexpr std::size_t kMaxDescription = 32;
}  // namespace rdm

// SUPPORTED_PARAMETERS: a list of PIDs, two bytes each. An odd last byte is
// refused: the list is cut.
Bytes BuildSupportedParameters(const std::vector<std::uint16_t>& parameterIds);
Parsed<std::vector<std::uint16_t>> ParseSupportedParameters(ByteView parameterData);

// DMX_PERSONALITY's GET answer: the current personality and how many there are.
struct RdmPersonalityState {
  std::uint8_t current = 1, count = 1;
};
Bytes BuildPersonalityState(const RdmPersonalityState& state);
Parsed<RdmPersonalityState> ParsePersonalityState(ByteView parameterData);

// DMX_PERSONALITY_DESCRIPTION's GET answer: number, footprint, description (up to 32).
struct RdmPersonalityDescription {
  std::uint8_t number = 0;
  std::uint16_t footprint = 0;
  std::string description;  // as the device sent it (ASCII, Latin-1 read as such)
};
Bytes BuildPersonalityDescription(const RdmPersonalityDescription& description);
Parsed<RdmPersonalityDescription> ParsePersonalityDescription(ByteView parameterData);

// SENSOR_DEFINITION's GET answer (13 bytes and a description of up to 32).
struct RdmSensorDefinition {
  std::uint8_t number = 0;
  std::uint8_t type = 0;    // 0x00 temperature, 0x01 voltage, ...
  std::uint8_t unit = 0;    // 0x01 degrees Celsius, 0x02 volts DC, ...
  std::uint8_t prefix = 0;  // 0x00 none, 0x01 deci, ...
  std::int16_t rangeMinimum = 0, rangeMaximum = 0;
  std::int16_t normalMinimum = 0, normalMaximum = 0;
  bool recordsLowestHighest = false;  // the device keeps the lowest and highest values
  bool recordsValue = false;          // RECORD_SENSORS is supported
  std::string description;
};
Bytes BuildSensorDefinition(const RdmSensorDefinition& definition);
Parsed<RdmSensorDefinition> ParseSensorDefinition(ByteView parameterData);

// SENSOR_VALUE's GET answer (9 bytes).
struct RdmSensorValue {
  std::uint8_t number = 0;
  std::int16_t present = 0, lowest = 0, highest = 0, recorded = 0;
};
Bytes BuildSensorValue(const RdmSensorValue& value);
Parsed<RdmSensorValue> ParseSensorValue(ByteView parameterData);

// DEVICE_HOURS, LAMP_HOURS: four bytes.
Bytes BuildHours(std::uint32_t hours);
Parsed<std::uint32_t> ParseHours(ByteView parameterData);

// "dimmer", "moving light", ...; "category 0x1234" for one the tool does not name.
std::string ProductCategoryText(std::uint16_t category);
// "temperature", "voltage", ...; "type 0x12" otherwise.
std::string SensorTypeText(std::uint8_t type);
// "C", "V DC", "A DC", ...; "" for none; "unit 0x12" otherwise.
std::string SensorUnitText(std::uint8_t unit);

}  // namespace varnok
