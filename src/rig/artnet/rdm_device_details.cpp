/*
 * Gathers one device's details through a chain of callbacks. ReadDeviceDetails asks for the
 * supported parameters, and their answer starts ReadListed, which queues a GET for each listed
 * item it knows. The answers write into one shared Reading, whose count of open GETs decides when
 * `done` is called with the result. A failed item leaves a text in `problems` and does not stop
 * the others.
 */
#include "rig/artnet/rdm_device_details.h"

#include <algorithm>
#include <memory>

#include "common/display_text.h"
#include "common/text_format.h"
#include "rig/artnet/rdm_details_reader.h"

namespace varnok::rig {

// Without a list, because its GET failed or could not be read, nothing counts as supported.
bool RdmDeviceDetails::Supports(std::uint16_t parameterId) const {
  return supportedParameters && std::find(supportedParameters->begin(), supportedParameters->end(),
                                          parameterId) != supportedParameters->end();
}

// Gives nothing for a personality whose description was not read, as well as for one the device
// does not have.
std::optional<std::uint16_t> RdmDeviceDetails::FootprintOf(std::uint8_t number) const {
  for (const RdmPersonality& p : personalities) {
    if (p.number == number) return p.footprint;
  }
  return std::nullopt;
}

namespace {

std::string Text(ByteView data) {
  return DisplayTextFromLatin1(std::string(data.begin(), data.end()));
}

// The parsed value of an ACK, or the reason there is none in *problems.
template <typename T>
std::optional<T> Read(const RdmAnswer& answer, const std::string& name,
                      Parsed<T> (*parse)(ByteView), std::map<std::string, std::string>* problems) {
  // A NACK, a timeout or an unfinished ACK_TIMER ends here, with its reason kept under the
  // parameter's name.
  if (!answer.Ok()) {
    (*problems)[name] = answer.Describe();
    return std::nullopt;
  }
  const auto parsed = parse(answer.data);
  if (!parsed) {
    (*problems)[name] = "unreadable answer: " + parsed.rejection().Describe();
    return std::nullopt;
  }
  return *parsed;
}

// Owned jointly by the callbacks still waiting, so it lives until the last of them is gone.
struct Reading {
  RdmDeviceDetails details;
  int pending = 0;
  std::function<void(const RdmDeviceDetails&)> done;
  void Finished() {
    // With three GETs `pending` rises from 1 to 4; the call that closes ReadListed and the three
    // answers bring it to 0, and only that last step reports.
    if (--pending > 0) return;
    // Answers after an ACK_TIMER may come out of order.
    std::sort(details.personalities.begin(), details.personalities.end(),
              [](const RdmPersonality& a, const RdmPersonality& b) { return a.number < b.number; });
    done(details);
  }
};

void ReadListed(RdmLink& link, const Uid& uid, const RdmDeviceInfo& info,
                const std::shared_ptr<Reading>& r) {
  RdmDeviceDetails& d = r->details;
  // Without this extra count, an answer that came before the next GET was queued could reach zero
  // and report too early.
  r->pending = 1;  // until every GET is queued
  const auto get = [&link, &uid, &r](std::uint16_t pid, Bytes data,
                                     std::function<void(const RdmAnswer&)> take) {
    ++r->pending;
    // This copy of `r` keeps the details alive for the plain references `d` and `problems` that
    // the takers hold. The taker runs before Finished, so the last value is stored before `done`
    // sees the result.
    auto finish = [r, take = std::move(take)](const RdmAnswer& a) {
      // Counts timeouts only; a NACK is an answer and shows up in `problems` alone.
      if (a.kind == RdmAnswer::Kind::kTimedOut) ++r->details.unanswered;
      take(a);
      r->Finished();
    };
    if (data.empty()) {
      link.Get(uid, pid, std::move(finish));
    } else {
      link.GetWith(uid, pid, std::move(data), std::move(finish));
    }
  };
  auto* problems = &d.problems;
  if (d.Supports(rdm::kPidManufacturerLabel)) {
    get(rdm::kPidManufacturerLabel, {}, [&d](const RdmAnswer& a) {
      if (a.Ok()) {
        d.manufacturerLabel = Text(a.data);
      } else {
        d.problems["MANUFACTURER_LABEL"] = a.Describe();
      }
    });
  }
  if (d.Supports(rdm::kPidDeviceModelDescription)) {
    get(rdm::kPidDeviceModelDescription, {}, [&d](const RdmAnswer& a) {
      if (a.Ok()) {
        d.modelDescription = Text(a.data);
      } else {
        d.problems["DEVICE_MODEL_DESCRIPTION"] = a.Describe();
      }
    });
  }
  if (d.Supports(rdm::kPidDmxPersonalityDescription)) {
    // Personalities are numbered from 1. The counter is wider than the 8-bit number sent, so a
    // count of 255 still ends the loop.
    for (unsigned n = 1; n <= info.personalityCount; ++n) {
      const auto number = static_cast<std::uint8_t>(n);
      get(rdm::kPidDmxPersonalityDescription, {number}, [&d, number, problems](const RdmAnswer& a) {
        const std::string name = Format("DMX_PERSONALITY_DESCRIPTION %u", unsigned{number});
        const auto p = Read(a, name, ParsePersonalityDescription, problems);
        if (!p) return;
        // An answer about another personality is noted as a problem, not filed under either
        // number.
        if (p->number != number) {
          (*problems)[name] = Format("answer for personality %u", unsigned{p->number});
          return;
        }
        // Added in order of arrival; Finished sorts them by number.
        d.personalities.push_back({p->number, p->footprint, DisplayTextFromLatin1(p->description)});
      });
    }
  }
  const bool definitions = d.Supports(rdm::kPidSensorDefinition);
  const bool values = d.Supports(rdm::kPidSensorValue);
  if (definitions || values) {
    // Sensors are numbered from 0.
    for (unsigned n = 0; n < info.sensorCount; ++n) {
      const auto number = static_cast<std::uint8_t>(n);
      // The entry is made before any answer, so a sensor whose GETs fail is still listed, with
      // both parts empty. Answers find it by index, because adding later sensors may move the
      // vector's elements.
      d.sensors.push_back({number, std::nullopt, std::nullopt});
      const std::size_t at = d.sensors.size() - 1;
      if (definitions) {
        get(rdm::kPidSensorDefinition, {number}, [&d, at, number, problems](const RdmAnswer& a) {
          const std::string name = Format("SENSOR_DEFINITION %u", unsigned{number});
          auto def = Read(a, name, ParseSensorDefinition, problems);
          if (!def) return;
          if (def->number != number) {
            (*problems)[name] = Format("answer for sensor %u", unsigned{def->number});
            return;
          }
          def->description = DisplayTextFromLatin1(def->description);
          d.sensors[at].definition = *def;
        });
      }
      if (values) {
        get(rdm::kPidSensorValue, {number}, [&d, at, number, problems](const RdmAnswer& a) {
          const std::string name = Format("SENSOR_VALUE %u", unsigned{number});
          const auto value = Read(a, name, ParseSensorValue, problems);
          if (!value) return;
          if (value->number != number) {
            (*problems)[name] = Format("answer for sensor %u", unsigned{value->number});
            return;
          }
          d.sensors[at].value = *value;
        });
      }
    }
  }
  if (d.Supports(rdm::kPidDeviceHours)) {
    get(rdm::kPidDeviceHours, {}, [&d, problems](const RdmAnswer& a) {
      // On failure Read has already noted the reason, and the hours keep their initial state.
      if (const auto h = Read(a, "DEVICE_HOURS", ParseHours, problems)) d.deviceHours = *h;
    });
  }
  if (d.Supports(rdm::kPidLampHours)) {
    get(rdm::kPidLampHours, {}, [&d, problems](const RdmAnswer& a) {
      if (const auto h = Read(a, "LAMP_HOURS", ParseHours, problems)) d.lampHours = *h;
    });
  }
  // Gives back the count taken at the start. When nothing was listed, this is the call that
  // reports.
  r->Finished();
}

}  // namespace

void ReadDeviceDetails(RdmLink& link, const Uid& uid, const RdmDeviceInfo& info,
                       std::function<void(const RdmDeviceDetails&)> done) {
  auto r = std::make_shared<Reading>();
  r->done = std::move(done);
  // `uid` and `info` are copied because the caller's may be gone when the answer arrives; `link`
  // is held by reference.
  link.Get(uid, rdm::kPidSupportedParameters, [&link, uid, info, r](const RdmAnswer& a) {
    if (a.kind == RdmAnswer::Kind::kTimedOut) ++r->details.unanswered;
    if (const auto list =
            Read(a, "SUPPORTED_PARAMETERS", ParseSupportedParameters, &r->details.problems)) {
      r->details.supportedParameters = *list;
    }
    // Runs even without a list: no GET is then queued, and `done` still gets the details with the
    // problem in them.
    ReadListed(link, uid, info, r);
  });
}

}  // namespace varnok::rig
