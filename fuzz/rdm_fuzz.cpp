// Arbitrary bytes as an RDM packet and as the parameter data of every
// parameter the tool reads: the first byte picks the parser, the rest is
// the input. No parser may read past its input or return what it cannot hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "artnet/rdm_packet.h"
#include "artnet/rdm_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  if (size == 0) return 0;
  const ByteView input(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0:
      if (const auto packet = ParseRdmPacket(input)) {
        if (packet->parameterData.size() + rdm::kMinPacket > input.size()) std::abort();
        if (BuildRdmPacket(*packet).size() != packet->parameterData.size() + rdm::kMinPacket) {
          std::abort();
        }
      }
      break;
    case 1:
      if (const auto list = ParseSupportedParameters(input)) {
        if (list->size() * 2 != input.size()) std::abort();
      }
      break;
    case 2:
      if (const auto d = ParsePersonalityDescription(input)) {
        if (d->description.size() > rdm::kMaxDescription) std::abort();
      }
      break;
    case 3:
      if (const auto d = ParseSensorDefinition(input)) {
        if (d->description.size() > rdm::kMaxDescription) std::abort();
        if (BuildSensorDefinition(*d).size() > input.size()) std::abort();
      }
      break;
    case 4:
      if (ParseSensorValue(input) && input.size() < 9) std::abort();
      break;
    case 5:
      if (ParseHours(input) && input.size() < 4) std::abort();
      break;
    case 6:
      if (ParseDeviceInfo(input) && input.size() < 19) std::abort();
      break;
    default:
      if (ParsePersonalityState(input) && input.size() < 2) std::abort();
      break;
  }
  return 0;
}
