// What a survey reads of one RDM device beyond DEVICE_INFO and today's
// three labels: the parameters it says it supports, and those of them a
// patch shows (manufacturer and model texts, personalities, sensors, hours).
// A parameter the device does not list is not asked and stays empty; one
// that was asked and not answered has its reason in `problems`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "artnet/rdm_parameters.h"

namespace varnok::rig {

struct RdmPersonality {
  std::uint8_t number = 0;
  std::uint16_t footprint = 0;
  std::string description;  // display text
};

struct RdmSensor {
  std::uint8_t number = 0;
  std::optional<RdmSensorDefinition> definition;  // its description as display text
  std::optional<RdmSensorValue> value;
};

struct RdmDeviceDetails {
  // SUPPORTED_PARAMETERS as the device answered; nothing when it did not
  // (then only the parameters every device must answer are asked).
  std::optional<std::vector<std::uint16_t>> supportedParameters;
  std::optional<std::string> manufacturerLabel;  // MANUFACTURER_LABEL
  std::optional<std::string> modelDescription;   // DEVICE_MODEL_DESCRIPTION
  // One per personality DEVICE_INFO counts whose description answered, by number.
  std::vector<RdmPersonality> personalities;
  // One per sensor DEVICE_INFO counts, by number.
  std::vector<RdmSensor> sensors;
  std::optional<std::uint32_t> deviceHours, lampHours;
  // Parameter name ("SENSOR_VALUE 2", "LAMP_HOURS") -> why it has no value
  // ("NACK: unknown PID", "no answer", "short answer").
  std::map<std::string, std::string> problems;
  // How many of the GETs asked had no answer at all (a refusal is an answer).
  int unanswered = 0;

  // The device lists `parameterId` among its supported parameters.
  bool Supports(std::uint16_t parameterId) const;
  // The footprint of personality `number`, when its description was read.
  std::optional<std::uint16_t> FootprintOf(std::uint8_t number) const;
};

}  // namespace varnok::rig
