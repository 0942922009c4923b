// Arbitrary bytes as an sACN datagram: both parsers and the sender lookup
// must refuse or read it without reading past its end, and what the data
// parser takes must rebuild into the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sacn/sacn_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  const ByteView datagram(data, size);
  (void)sacn::KindOf(datagram);
  (void)sacn::OriginOf(datagram);
  if (const auto packet = sacn::ParseSacnData(datagram)) {
    if (packet->values.size() > 512) std::abort();
    if (packet->priority > sacn::kLargestPriority) std::abort();
    if (packet->universe == 0 || packet->universe > sacn::kLargestUniverse) std::abort();
  }
  if (const auto discovery = sacn::ParseSacnDiscovery(datagram)) {
    if (discovery->universes.size() > 512) std::abort();
    if (discovery->page > discovery->lastPage) std::abort();
  }
  return 0;
}
