// The texts of the RDM Devices dialog's patch columns (model, personality,
// sensors), made from what a survey read of one device.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "rig/artnet/rdm_survey.h"

namespace varnok {

// DEVICE_MODEL_DESCRIPTION; "-" when the device lists none.
QString ModelDescriptionText(const rig::RdmDeviceRow& device);

// "2: 16-bit (16 slots)"; "2 of 3" when its description was not read;
// "-" without DEVICE_INFO.
QString PersonalityText(const rig::RdmDeviceRow& device);

// The personality drop-down: every personality DEVICE_INFO counts, with its
// description and footprint where they were read.
struct PersonalityChoice {
  std::uint8_t number = 0;
  QString text;
};
std::vector<PersonalityChoice> PersonalityChoices(const rig::RdmDeviceRow& device);

// A sensor's reading with its unit and the unit's prefix: "42 C", "1200 mV DC".
QString SensorReadingText(std::int16_t value, const RdmSensorDefinition& definition);
// Every sensor's present value: "Lamp 42 C; Fan 1200"; "-" without sensors.
QString SensorsText(const rig::RdmDeviceRow& device);
// One line per sensor: its type, range, and lowest and highest values.
QString SensorsDetail(const rig::RdmDeviceRow& device);

}  // namespace varnok
