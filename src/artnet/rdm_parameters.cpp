/*
 * Builds and parses the parameter data carried inside RDM packets, and gives readable names for
 * product categories, sensor types and units. Each format has its fields at set offsets;
 * personality and sensor descriptions end in a text whose length is whatever remains of the data.
 * The parsers test the size first and answer a Rejection when it does not fit. The builders cut a
 * description to the limit the parsers enforce, so what they build can be parsed again. The naming
 * functions fall back to the number in hex.
 */
#include "artnet/rdm_parameters.h"

#include <algorithm>

#include "common/text_format.h"

namespace varnok {

namespace {
constexpr std::size_t kPersonalityStateSize = 2;
constexpr std::size_t kPersonalityDescriptionFixed = 3;
constexpr std::size_t kSensorDefinitionFixed = 13;
constexpr std::size_t kSensorValueSize = 9;
constexpr std::size_t kHoursSize = 4;

// Bit 0 of SENSOR_DEFINITION's support byte: RECORD_SENSORS; bit 1: lowest and highest.
constexpr std::uint8_t kRecordsValue = 0x01;
// The builder and the parser of SENSOR_DEFINITION share these two masks; a device with both
// abilities sends 0x03.
constexpr std::uint8_t kRecordsLowestHighest = 0x02;

// Adds the text with no terminator or length byte, so it has to be the last field. The limit of 32
// counts bytes, not characters, and an empty text adds nothing.
void AppendText(Bytes& out, const std::string& text) {
  const std::size_t n = std::min(text.size(), rdm::kMaxDescription);
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

// Reads the 16 bits as two's complement, so 0xFFF6 becomes -10. Without the cast a temperature
// below zero would show as a large positive number.
std::int16_t GetSigned16(const std::uint8_t* p) { return static_cast<std::int16_t>(get_be16(p)); }
void PutSigned16(std::uint8_t* p, std::int16_t v) { put_be16(p, static_cast<std::uint16_t>(v)); }
}  // namespace

// Keeps the order and any duplicates; an empty list gives empty data. One packet has room for 115
// PIDs, as 2 * 115 = 230 fits within the 231 data bytes.
Bytes BuildSupportedParameters(const std::vector<std::uint16_t>& parameterIds) {
  Bytes out(parameterIds.size() * 2, 0);
  for (std::size_t i = 0; i < parameterIds.size(); ++i) put_be16(&out[2 * i], parameterIds[i]);
  return out;
}

Parsed<std::vector<std::uint16_t>> ParseSupportedParameters(ByteView data) {
  if (data.size() % 2 != 0) {
    // The expected size reported is the next even one: 5 bytes are answered with 6. Empty data
    // passes this test and gives an empty list.
    return Rejection{Rejection::Kind::kLengthMismatch, data.size(), data.size() + 1};
  }
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) out.push_back(get_be16(&data[i]));
  return out;
}

Bytes BuildPersonalityState(const RdmPersonalityState& state) {
  return {state.current, state.count};
}

// Only a minimum is enforced, so bytes after the second are ignored. The numbers are not compared:
// a current personality above the count is returned as received.
Parsed<RdmPersonalityState> ParsePersonalityState(ByteView data) {
  if (data.size() < kPersonalityStateSize) return TooShort(data.size(), kPersonalityStateSize);
  return RdmPersonalityState{data[0], data[1]};
}

Bytes BuildPersonalityDescription(const RdmPersonalityDescription& d) {
  Bytes out(kPersonalityDescriptionFixed, 0);
  out[0] = d.number;
  put_be16(&out[1], d.footprint);
  AppendText(out, d.description);
  return out;
}

Parsed<RdmPersonalityDescription> ParsePersonalityDescription(ByteView data) {
  if (data.size() < kPersonalityDescriptionFixed) {
    return TooShort(data.size(), kPersonalityDescriptionFixed);
  }
  // At most 3 + 32 = 35 bytes. The upper limit matters here because everything after the fixed
  // part becomes the description; exactly 3 bytes give an empty one.
  if (data.size() > kPersonalityDescriptionFixed + rdm::kMaxDescription) {
    return Rejection{Rejection::Kind::kLengthMismatch, data.size(),
                     kPersonalityDescriptionFixed + rdm::kMaxDescription};
  }
  RdmPersonalityDescription d;
  d.number = data[0];
  d.footprint = get_be16(&data[1]);
  d.description.assign(data.begin() + kPersonalityDescriptionFixed, data.end());
  return d;
}

Bytes BuildSensorDefinition(const RdmSensorDefinition& d) {
  Bytes out(kSensorDefinitionFixed, 0);
  out[0] = d.number;
  out[1] = d.type;
  out[2] = d.unit;
  out[3] = d.prefix;
  PutSigned16(&out[4], d.rangeMinimum);
  PutSigned16(&out[6], d.rangeMaximum);
  PutSigned16(&out[8], d.normalMinimum);
  PutSigned16(&out[10], d.normalMaximum);
  // The two flags are independent bits, so either can be set alone; the other six bits are sent as
  // zero.
  out[12] = static_cast<std::uint8_t>((d.recordsValue ? kRecordsValue : 0) |
                                      (d.recordsLowestHighest ? kRecordsLowestHighest : 0));
  AppendText(out, d.description);
  return out;
}

Parsed<RdmSensorDefinition> ParseSensorDefinition(ByteView data) {
  if (data.size() < kSensorDefinitionFixed) return TooShort(data.size(), kSensorDefinitionFixed);
  // The same rule as for a personality description, with a longer fixed part: 13 to 45 bytes are
  // accepted.
  if (data.size() > kSensorDefinitionFixed + rdm::kMaxDescription) {
    return Rejection{Rejection::Kind::kLengthMismatch, data.size(),
                     kSensorDefinitionFixed + rdm::kMaxDescription};
  }
  RdmSensorDefinition d;
  d.number = data[0];
  d.type = data[1];
  d.unit = data[2];
  d.prefix = data[3];
  d.rangeMinimum = GetSigned16(&data[4]);
  d.rangeMaximum = GetSigned16(&data[6]);
  d.normalMinimum = GetSigned16(&data[8]);
  d.normalMaximum = GetSigned16(&data[10]);
  // Each flag is tested with its own mask, so other bits set by a device do not affect the result.
  d.recordsValue = (data[12] & kRecordsValue) != 0;
  d.recordsLowestHighest = (data[12] & kRecordsLowestHighest) != 0;
  d.description.assign(data.begin() + kSensorDefinitionFixed, data.end());
  return d;
}

Bytes BuildSensorValue(const RdmSensorValue& v) {
  Bytes out(kSensorValueSize, 0);
  out[0] = v.number;
  PutSigned16(&out[1], v.present);
  PutSigned16(&out[3], v.lowest);
  PutSigned16(&out[5], v.highest);
  PutSigned16(&out[7], v.recorded);
  return out;
}

// The number and four signed values make 1 + 4 * 2 = 9 bytes. All four are read whether or not the
// sensor records them; SENSOR_DEFINITION's flags tell which ones mean something.
Parsed<RdmSensorValue> ParseSensorValue(ByteView data) {
  if (data.size() < kSensorValueSize) return TooShort(data.size(), kSensorValueSize);
  RdmSensorValue v;
  v.number = data[0];
  v.present = GetSigned16(&data[1]);
  v.lowest = GetSigned16(&data[3]);
  v.highest = GetSigned16(&data[5]);
  v.recorded = GetSigned16(&data[7]);
  return v;
}

// The highest byte goes first: 1000 hours, 0x000003E8, are sent as 00 00 03 E8.
Bytes BuildHours(std::uint32_t hours) {
  Bytes out(kHoursSize, 0);
  put_be32(out.data(), hours);
  return out;
}

Parsed<std::uint32_t> ParseHours(ByteView data) {
  if (data.size() < kHoursSize) return TooShort(data.size(), kHoursSize);
  return get_be32(data.data());
}

std::string ProductCategoryText(std::uint16_t category) {
  // Exact categories are tried before the high byte, or 0x0102 would come out as "fixture" instead
  // of "moving yoke". Zero has to be matched here because the second switch has no case for a zero
  // high byte.
  switch (category) {
    case 0x0000:
      return "not declared";
    case 0x0101:
      return "fixed fixture";
    case 0x0102:
      return "moving yoke";
    case 0x0103:
      return "moving mirror";
    default:
      break;
  }
  // The high byte names the kind of device.
  switch (category >> 8) {
    case 0x01:
      return "fixture";
    case 0x02:
      return "fixture accessory";
    case 0x03:
      return "projector";
    case 0x04:
      return "atmospheric";
    case 0x05:
      return "dimmer";
    case 0x06:
      return "power";
    case 0x07:
      return "scenic";
    case 0x08:
      return "data";
    case 0x09:
      return "audio-visual";
    case 0x0A:
      return "monitoring";
    case 0x70:
      return "control";
    case 0x71:
      return "test";
    case 0x7F:
      return "other";
    default:
      // Prints the whole category, not just the high byte that was tested: 0x1234 gives "category
      // 0x1234".
      return Format("category 0x%04X", unsigned{category});
  }
}

std::string SensorTypeText(std::uint8_t type) {
  static constexpr const char* kTypes[] = {
      "temperature",
      "voltage",
      "current",
      "frequency",
      "resistance",
      "pressure",
      "mass",
      "length",
      "area",
      "volume",
      "density",
      "velocity",
      "acceleration",
      "force",
      "energy",
      "power",
      "time",
      "angle",
      "position X",
      "position Y",
      "position Z",
      "angular velocity",
      "luminous intensity",
      "luminous flux",
      "illuminance",
      "chrominance red",
      "chrominance green",
      "chrominance blue",
      "contacts",
      "memory",
      "items",
      "humidity",
      "16-bit counter",
  };
  if (type < std::size(kTypes)) return kTypes[type];
  // 0x7F lies far beyond the table, whose last index is 0x20, so it is tested apart; 0x21 gives
  // "type 0x21".
  if (type == 0x7F) return "other";
  return Format("type 0x%02X", unsigned{type});
}

std::string SensorUnitText(std::uint8_t unit) {
  static constexpr const char* kUnits[] = {
      "",   "C",  "V DC",    "V AC peak", "V AC", "A DC",  "A AC peak", "A AC", "Hz",    "ohm",
      "W",  "kg", "m",       "m2",        "m3",   "kg/m3", "m/s",       "m/s2", "N",     "J",
      "Pa", "s",  "degrees", "sr",        "cd",   "lm",    "lx",        "IRE",  "bytes",
  };
  // Unit 0 gives an empty string, not the hex form, so a caller can tell "no unit" from an
  // unlisted one. The last index is 0x1C; 0x1D gives "unit 0x1D".
  if (unit < std::size(kUnits)) return kUnits[unit];
  return Format("unit 0x%02X", unsigned{unit});
}

}  // namespace varnok
