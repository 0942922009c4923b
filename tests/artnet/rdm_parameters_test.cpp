// The parameter data of the RDM parameters a patch reads: the bytes each
// builder writes, each parser reading them back, and every short or
// over-long form refused.
#include "artnet/rdm_parameters.h"

#include <gtest/gtest.h>

#include "artnet/rdm_packet.h"
#include "wire_bytes.h"

namespace varnok {
namespace {

// Multi-byte fields go out high byte first, and negative values in two's complement: -40 becomes
// FF D8 and -5 becomes FF FB. Most numbers have two different bytes or a sign, so swapped bytes or
// fields show up.
TEST(RdmParametersTest, BuildersWriteTheFieldsInOrder) {
  RdmSensorDefinition definition;
  definition.number = 2;
  definition.type = 0x00;  // temperature
  definition.unit = 0x01;  // degrees Celsius
  definition.prefix = 0x00;
  definition.rangeMinimum = -40;
  definition.rangeMaximum = 150;
  definition.normalMinimum = 10;
  definition.normalMaximum = 0x0102;
  // This flag alone gives 0x02 in the last fixed byte, just before the description.
  definition.recordsLowestHighest = true;
  definition.description = "Head";
  // In order: sensor number, present, lowest and highest value, then the recorded one. One byte
  // and four 16-bit values make 9 bytes.
  RdmSensorValue value{2, -5, -40, 0x0203, 0x7FFF};
  // Builders run while the table is filled, and the loop below then compares each result with its
  // bytes.
  const struct {
    const char* what;
    Bytes built, expected;
  } cases[] = {
      {"SUPPORTED_PARAMETERS",
       BuildSupportedParameters({0x0081, 0x00E1, 0x8001}),
       {0x00, 0x81, 0x00, 0xE1, 0x80, 0x01}},
      {"DMX_PERSONALITY", BuildPersonalityState({3, 5}), {0x03, 0x05}},
      {"DMX_PERSONALITY_DESCRIPTION", BuildPersonalityDescription({2, 0x0110, "16-bit"}),
       wire::Concat({{0x02, 0x01, 0x10}, wire::TextField("16-bit", 6)})},
      {"SENSOR_DEFINITION", BuildSensorDefinition(definition),
       wire::Concat({{0x02, 0x00, 0x01, 0x00,  // number, type, unit, prefix
                      0xFF, 0xD8, 0x00, 0x96,  // range -40 to 150
                      0x00, 0x0A, 0x01, 0x02,  // normal 10 to 258
                      0x02},                   // lowest and highest recorded, no RECORD_SENSORS
                     wire::TextField("Head", 4)})},
      {"SENSOR_VALUE",
       BuildSensorValue(value),
       {0x02, 0xFF, 0xFB, 0xFF, 0xD8, 0x02, 0x03, 0x7F, 0xFF}},
      {"DEVICE_HOURS", BuildHours(0x01020304), {0x01, 0x02, 0x03, 0x04}},
      // A description longer than 32 characters is cut to 32.
      {"long description", BuildPersonalityDescription({1, 1, std::string(40, 'x')}),
       wire::Concat({{0x01, 0x00, 0x01}, wire::Repeat('x', 32)})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.what;
}

TEST(RdmParametersTest, ParsersReadBackWhatTheBuildersWrite) {
  // The list has no count of its own: every two bytes are one parameter ID, so four bytes give two
  // entries. No bytes at all is a valid, empty list.
  const auto list = ParseSupportedParameters(Bytes{0x00, 0x81, 0x80, 0x01});
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::uint16_t>{0x0081, 0x8001}));
  EXPECT_TRUE(ParseSupportedParameters(Bytes{}));  // a device with only the required parameters

  const auto state = ParsePersonalityState(Bytes{0x04, 0x06});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->current, 4);
  EXPECT_EQ(state->count, 6);

  // The footprint bytes 02 00 are 0x0200, or 512, a whole universe. The description takes whatever
  // follows the first three bytes.
  const auto personality =
      ParsePersonalityDescription(wire::Concat({{0x03, 0x02, 0x00}, wire::TextField("Wide", 4)}));
  ASSERT_TRUE(personality);
  EXPECT_EQ(personality->number, 3);
  EXPECT_EQ(personality->footprint, 512);
  EXPECT_EQ(personality->description, "Wide");

  RdmSensorDefinition definition;
  definition.number = 7;
  definition.type = 0x01;
  definition.unit = 0x02;
  definition.prefix = 0x01;
  // The two ends of the signed 16-bit range, 80 00 and 7F FF on the wire, would come back wrong if
  // the parser widened the bytes without their sign.
  definition.rangeMinimum = -32768;
  definition.rangeMaximum = 32767;
  // Only this flag is set, the opposite of the builder test, so a mix-up of the two flag bits
  // fails one of the checks below.
  definition.recordsValue = true;
  definition.description = "Supply";
  const auto readDefinition = ParseSensorDefinition(BuildSensorDefinition(definition));
  ASSERT_TRUE(readDefinition);
  EXPECT_EQ(readDefinition->number, 7);
  EXPECT_EQ(readDefinition->unit, 0x02);
  EXPECT_EQ(readDefinition->prefix, 0x01);
  EXPECT_EQ(readDefinition->rangeMinimum, -32768);
  EXPECT_EQ(readDefinition->rangeMaximum, 32767);
  EXPECT_TRUE(readDefinition->recordsValue);
  EXPECT_FALSE(readDefinition->recordsLowestHighest);
  EXPECT_EQ(readDefinition->description, "Supply");

  // Read as signed pairs after the sensor number, FF FF is -1, 00 10 is 16 and 80 00 is -32768.
  const auto value = ParseSensorValue(Bytes{0x01, 0xFF, 0xFF, 0x00, 0x10, 0x80, 0x00, 0x00, 0x00});
  ASSERT_TRUE(value);
  EXPECT_EQ(value->number, 1);
  EXPECT_EQ(value->present, -1);
  EXPECT_EQ(value->lowest, 16);
  EXPECT_EQ(value->highest, -32768);

  // Four bytes, high byte first: 00 01 00 00 is 0x00010000.
  EXPECT_EQ(ParseHours(Bytes{0x00, 0x01, 0x00, 0x00}), 65536u);
}

// The limits follow from the fixed fields plus a description of at most 32 bytes. A personality
// description has 3 fixed bytes, so 35 is the longest and 36 is refused. A sensor definition has 4
// single bytes, four 16-bit limits and a flag byte, 13 in all, so 12 is too short, 45 the longest
// and 46 too long.
TEST(RdmParametersTest, ShortAndOverLongParameterDataIsRefused) {
  const struct {
    const char* what;
    bool parsed;
  } cases[] = {
      {"odd PID list", ParseSupportedParameters(Bytes{0x00, 0x81, 0x00}).has_value()},
      {"DMX_PERSONALITY of 1", ParsePersonalityState(Bytes{0x01}).has_value()},
      {"personality description of 2", ParsePersonalityDescription(Bytes{0x01, 0x00}).has_value()},
      {"personality description of 36",
       ParsePersonalityDescription(wire::Repeat('x', 36)).has_value()},
      {"sensor definition of 12", ParseSensorDefinition(wire::Repeat(0, 12)).has_value()},
      {"sensor definition of 46", ParseSensorDefinition(wire::Repeat(0, 46)).has_value()},
      {"sensor value of 8", ParseSensorValue(wire::Repeat(0, 8)).has_value()},
      {"hours of 3", ParseHours(Bytes{0x00, 0x00, 0x01}).has_value()},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.parsed) << c.what;
  // The longest forms are taken.
  EXPECT_TRUE(ParsePersonalityDescription(wire::Repeat('x', 35)));
  // Together with the refusal of 46 bytes above, this pins the upper limit to exactly 45.
  EXPECT_TRUE(ParseSensorDefinition(wire::Repeat(0, 45)));
}

// Codes without a name fall back to a label with the number in hex, four digits for a category or
// NACK reason and two for a sensor type or unit. Sensor type 0x7F has the name "other" and must
// not be confused with an unknown one such as 0x50. Unit 0x00 gives an empty string, not a
// fallback label.
TEST(RdmParametersTest, NamesForPeople) {
  const struct {
    std::string got, expected;
  } cases[] = {
      {ProductCategoryText(0x0508), "dimmer"},
      {ProductCategoryText(0x0102), "moving yoke"},
      {ProductCategoryText(0x0000), "not declared"},
      {ProductCategoryText(0x4242), "category 0x4242"},
      {SensorTypeText(0x00), "temperature"},
      {SensorTypeText(0x7F), "other"},
      {SensorTypeText(0x50), "type 0x50"},
      {SensorUnitText(0x01), "C"},
      {SensorUnitText(0x00), ""},
      {SensorUnitText(0xF0), "unit 0xF0"},
      {ParameterName(rdm::kPidDmxPersonalityDescription), "DMX_PERSONALITY_DESCRIPTION"},
      {ParameterName(rdm::kPidLampHours), "LAMP_HOURS"},
      {NackReasonText(rdm::kNackDataOutOfRange), "data out of range"},
      {NackReasonText(0x0042), "NACK reason 0x0042"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Twelve hex digits in either case, with an optional colon after the fourth. In the colon form,
// 7FF0 gives the first two bytes and 0001020A the other four.
TEST(RdmParametersTest, UidsAreReadInEitherForm) {
  const Uid expected = {0x7F, 0xF0, 0x00, 0x01, 0x02, 0x0a};
  EXPECT_EQ(UidFromText("7FF0:0001020A"), expected);
  EXPECT_EQ(UidFromText("7ff00001020a"), expected);
  // In turn: a digit short, a colon after the fifth digit, a letter that is not hex, nothing at
  // all, and two colons. The second still has twelve digits, so counting digits is not enough.
  for (const char* bad : {"7FF0:0001020", "7FF00:001020A", "7FF0:0001020G", "", "7FF0::0001020A"}) {
    EXPECT_FALSE(UidFromText(bad)) << bad;
  }
}

}  // namespace
}  // namespace varnok
