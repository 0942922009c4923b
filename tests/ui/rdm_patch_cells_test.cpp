// The texts of the RDM Devices dialog's patch columns, from what a survey read.
#include "ui/rdm_patch_cells.h"

#include <gtest/gtest.h>

namespace varnok {
namespace {

// The number is printed as it was read and the prefix goes onto the unit's name: 1200 with unit
// 0x02 and prefix 0x03 gives "1200 mV DC", not 1.2 V. Codes without a name are written out in hex,
// so a reading never loses one silently, and a prefix without a unit still shows, as in "7 k".
TEST(RdmPatchCells, ASensorReadingCarriesItsUnitAndPrefix) {
  struct Case {
    std::int16_t value;
    std::uint8_t unit, prefix;
    const char* shown;
  };
  const Case cases[] = {
      {42, 0x01, 0x00, "42 C"},
      {-40, 0x01, 0x00, "-40 C"},
      {1200, 0x02, 0x03, "1200 mV DC"},
      {3, 0x0A, 0x13, "3 kW"},
      {12, 0x0A, 0x11, "12 daW"},
      {5, 0x00, 0x00, "5"},
      {7, 0x00, 0x13, "7 k"},
      {15, 0x08, 0x04, "15 µHz"},
      {7, 0x01, 0x1F, "7 (prefix 0x1f) C"},
      {9, 0x99, 0x00, "9 unit 0x99"},
  };
  for (const Case& c : cases) {
    RdmSensorDefinition definition;
    definition.unit = c.unit;
    definition.prefix = c.prefix;
    EXPECT_EQ(SensorReadingText(c.value, definition).toStdString(), c.shown);
  }
}

// The two descriptions are fixed while the count varies, so a count of 3 leaves the last
// personality unnamed and a count of 1 leaves a description to spare.
rig::RdmDeviceRow WithPersonalities(std::uint8_t current, std::uint8_t count) {
  rig::RdmDeviceRow device;
  // The info is optional and must hold a value before the two writes through it.
  device.info = RdmDeviceInfo{};
  device.info->personality = current;
  device.info->personalityCount = count;
  // The third's description did not answer.
  device.details.personalities = {{1, 4, "Narrow"}, {2, 1, "Dim"}};
  return device;
}

TEST(RdmPatchCells, PersonalityAndItsChoicesNameWhatWasRead) {
  struct Case {
    rig::RdmDeviceRow device;
    const char* shown;
    std::vector<std::string> choices;
  };
  // A row without info shows "-" and offers no choices. An unnamed current personality falls back
  // to "3 of 3", and the choices stop at the count: with a count of 1, "Dim" is not offered
  // although its description is there.
  const Case cases[] = {
      {rig::RdmDeviceRow{}, "-", {}},
      {WithPersonalities(2, 3), "2: Dim (1 slot)", {"1: Narrow (4 slots)", "2: Dim (1 slot)", "3"}},
      {WithPersonalities(3, 3), "3 of 3", {"1: Narrow (4 slots)", "2: Dim (1 slot)", "3"}},
      {WithPersonalities(1, 1), "1: Narrow (4 slots)", {"1: Narrow (4 slots)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PersonalityText(c.device).toStdString(), c.shown);
    std::vector<std::string> choices;
    for (const PersonalityChoice& choice : PersonalityChoices(c.device)) {
      EXPECT_TRUE(choice.text.startsWith(QString::number(choice.number)));
      choices.push_back(choice.text.toStdString());
    }
    EXPECT_EQ(choices, c.choices) << c.shown;
  }
}

TEST(RdmPatchCells, SensorsShowTheirValuesOrWhyThereIsNone) {
  // With no sensors the cell shows a dash, but the detail is empty.
  rig::RdmDeviceRow device;
  EXPECT_EQ(SensorsText(device).toStdString(), "-");
  EXPECT_EQ(SensorsDetail(device).toStdString(), "");

  RdmSensorDefinition heat;
  heat.number = 0;
  heat.type = 0x00;
  heat.unit = 0x01;
  heat.rangeMinimum = -40;
  heat.rangeMaximum = 120;
  heat.recordsLowestHighest = true;
  heat.description = "Heat sink";
  // The copy keeps the type, unit and range. Once its description is cleared, the type's name
  // "temperature" stands in for it, and without recording no lowest or highest is shown.
  RdmSensorDefinition fan = heat;
  fan.number = 2;
  fan.description.clear();
  fan.recordsLowestHighest = false;
  device.details.sensors = {
      {0, heat, RdmSensorValue{0, 31, 21, 45, 0}},
      {1, std::nullopt, std::nullopt},
      {2, fan, RdmSensorValue{2, 50, 0, 0, 0}},
  };
  // The key joins the parameter's name and the sensor number, which is how sensor 1, with neither
  // definition nor value, gets its reason.
  device.details.problems["SENSOR_VALUE 1"] = "NACK: hardware fault";
  EXPECT_EQ(SensorsText(device).toStdString(),
            "Heat sink 31 C; sensor 1 no value (NACK: hardware fault); "
            "temperature 50 C");
  EXPECT_EQ(SensorsDetail(device).toStdString(),
            "0. Heat sink (temperature, range -40 C to 120 C): 31 C, lowest 21 C, highest 45 C\n"
            "1. sensor 1: no value (NACK: hardware fault)\n"
            "2. temperature (temperature, range -40 C to 120 C): 50 C");
}

}  // namespace
}  // namespace varnok
