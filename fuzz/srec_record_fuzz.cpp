// Arbitrary bytes as one S-record token. Faster than a whole load (which
// clears and scans the 1 MiB image each time), so the record parser's
// bounds get far more runs than srec_fuzz gives them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "firmware/srec_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  static FirmwareImage image;  // records write into it run after run
  const std::string_view token(reinterpret_cast<const char*>(data), size);
  const SrecRecordResult result = ParseSrecRecord(token, image);
  if (result.address < 0 || result.address >= FirmwareImage::kSize) std::abort();
  if (result.error != SrecRecordError::kNone && result.address != 0) std::abort();
  if (image.bytes.size() != static_cast<std::size_t>(FirmwareImage::kSize)) std::abort();
  return 0;
}
