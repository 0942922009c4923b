/*
 * Turns what a survey read of one RDM device into the text of table cells, a tooltip-like detail
 * and the choices of a drop-down. The functions keep no state: they take a device row or a sensor
 * reading and return new text. Sensor texts go through a chain of helpers, from the name and the
 * value to unit and prefix, and each step has a fallback for data the device did not give. A
 * missing answer thus shows as a dash, a bare number or a reason, not as an empty cell.
 */
#include "ui/rdm_patch_cells.h"

#include <QStringList>
#include <algorithm>
#include <optional>
#include <string>

namespace varnok {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString SlotCount(int count) {
  return count == 1 ? QStringLiteral("1 slot") : QStringLiteral("%1 slots").arg(count);
}

// Looks the personality up by its number, not its position, because descriptions may have been
// read for some numbers and not for others. The pointer leads into the device's own list, so it is
// valid while that list is unchanged.
const rig::RdmPersonality* PersonalityOf(const rig::RdmDeviceRow& device, int number) {
  const auto& all = device.details.personalities;
  const auto it = std::find_if(all.begin(), all.end(), [number](const rig::RdmPersonality& p) {
    return p.number == number;
  });
  return it == all.end() ? nullptr : &*it;
}

// The SI prefix a sensor's unit carries; nothing for a code without one.
std::optional<QString> PrefixSymbol(std::uint8_t prefix) {
  // The code is the index into these tables: 0x03 gives "m", and 0x13 gives kLarger[2], "k". Codes
  // 0x0B to 0x10 and above 0x1A are in neither table.
  static const char* const kSmaller[] = {"", "d", "c", "m", "µ", "n", "p", "f", "a", "z", "y"};
  static const char* const kLarger[] = {"da", "h", "k", "M", "G", "T", "P", "E", "Z", "Y"};
  if (prefix <= 0x0A) return QString::fromUtf8(kSmaller[prefix]);
  if (prefix >= 0x11 && prefix <= 0x1A) return QString::fromUtf8(kLarger[prefix - 0x11]);
  return std::nullopt;
}

// Falls back from the sensor's own description to the name of its type, and without a definition
// to its number.
QString SensorName(const rig::RdmSensor& sensor) {
  if (sensor.definition && !sensor.definition->description.empty()) {
    return Q(sensor.definition->description);
  }
  if (sensor.definition) return Q(SensorTypeText(sensor.definition->type));
  return QStringLiteral("sensor %1").arg(sensor.number);
}

QString ValueOf(const rig::RdmSensor& sensor, std::int16_t value) {
  return sensor.definition ? SensorReadingText(value, *sensor.definition) : QString::number(value);
}

// Why a sensor has no value: the survey's reason, when it names one.
QString NoValue(const rig::RdmDeviceRow& device, const rig::RdmSensor& sensor) {
  // The key must be spelled just as the survey stores it, parameter name, space, sensor number, or
  // the reason is not found and plain "no value" shows.
  const auto it = device.details.problems.find("SENSOR_VALUE " + std::to_string(sensor.number));
  return it == device.details.problems.end() ? QStringLiteral("no value")
                                             : QStringLiteral("no value (%1)").arg(Q(it->second));
}

}  // namespace

QString ModelDescriptionText(const rig::RdmDeviceRow& device) {
  return device.details.modelDescription ? Q(*device.details.modelDescription)
                                         : QStringLiteral("-");
}

QString PersonalityText(const rig::RdmDeviceRow& device) {
  if (!device.info) return QStringLiteral("-");
  const int number = device.info->personality;
  if (const rig::RdmPersonality* p = PersonalityOf(device, number)) {
    // The description and slot count go into one arg call, which fills both places in a single
    // pass, so a "%3" inside a device's description stays as it is.
    return QStringLiteral("%1: %2 (%3)")
        .arg(number)
        .arg(Q(p->description), SlotCount(p->footprint));
  }
  return QStringLiteral("%1 of %2").arg(number).arg(device.info->personalityCount);
}

std::vector<PersonalityChoice> PersonalityChoices(const rig::RdmDeviceRow& device) {
  std::vector<PersonalityChoice> choices;
  if (!device.info) return choices;
  // The counter is an int: one as narrow as the choice's number would wrap after 255 and never
  // pass a count of 255.
  for (int number = 1; number <= device.info->personalityCount; ++number) {
    const rig::RdmPersonality* p = PersonalityOf(device, number);
    choices.push_back(
        {static_cast<std::uint8_t>(number), p ? QStringLiteral("%1: %2 (%3)")
                                                    .arg(number)
                                                    .arg(Q(p->description), SlotCount(p->footprint))
                                              : QString::number(number)});
  }
  return choices;
}

QString SensorReadingText(std::int16_t value, const RdmSensorDefinition& definition) {
  const QString unit = Q(SensorUnitText(definition.unit));
  const auto prefix = PrefixSymbol(definition.prefix);
  if (!prefix) {
    // An unknown prefix is shown, not dropped, since the number alone would mislead: 42 with
    // prefix 0x0B and unit C gives "42 (prefix 0x0b) C". Trimming removes the trailing space when
    // the unit has no text.
    return QStringLiteral("%1 (prefix 0x%2) %3")
        .arg(value)
        .arg(definition.prefix, 2, 16, QLatin1Char('0'))
        .arg(unit)
        .trimmed();
  }
  const QString scaled = *prefix + unit;
  return scaled.isEmpty() ? QString::number(value) : QStringLiteral("%1 %2").arg(value).arg(scaled);
}

QString SensorsText(const rig::RdmDeviceRow& device) {
  QStringList parts;
  for (const rig::RdmSensor& sensor : device.details.sensors) {
    parts << SensorName(sensor) + QLatin1Char(' ') +
                 (sensor.value ? ValueOf(sensor, sensor.value->present) : NoValue(device, sensor));
  }
  return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral("; "));
}

QString SensorsDetail(const rig::RdmDeviceRow& device) {
  QStringList lines;
  for (const rig::RdmSensor& sensor : device.details.sensors) {
    QString line = QStringLiteral("%1. %2").arg(sensor.number).arg(SensorName(sensor));
    if (sensor.definition) {
      // The limits get the same unit and prefix as the reading, so the two can be compared
      // directly.
      line += QStringLiteral(" (%1, range %2 to %3)")
                  .arg(Q(SensorTypeText(sensor.definition->type)),
                       ValueOf(sensor, sensor.definition->rangeMinimum),
                       ValueOf(sensor, sensor.definition->rangeMaximum));
    }
    if (!sensor.value) {
      line += QStringLiteral(": ") + NoValue(device, sensor);
    } else {
      line += QStringLiteral(": ") + ValueOf(sensor, sensor.value->present);
      // Lowest and highest are shown just for sensors whose definition says they record them.
      if (sensor.definition && sensor.definition->recordsLowestHighest) {
        line +=
            QStringLiteral(", lowest %1, highest %2")
                .arg(ValueOf(sensor, sensor.value->lowest), ValueOf(sensor, sensor.value->highest));
      }
    }
    lines << line;
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace varnok
