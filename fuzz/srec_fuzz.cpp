// Arbitrary bytes as a firmware file: the loader never writes outside the
// image and leaves a length that an upload can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "firmware/srec_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  // One image for every run, as the window keeps one: each load must
  // clear what the previous one left.
  static FirmwareImage image;
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  const SrecLoadResult result = LoadSrecStream(input, image);

  if (image.bytes.size() != static_cast<std::size_t>(FirmwareImage::kSize)) std::abort();
  if (result == SrecLoadResult::kLoaded) {
    const std::int32_t length = image.length;
    if (length != -1 && (length < 4 || length > FirmwareImage::kSize || length % 4 != 0)) {
      std::abort();
    }
  } else if (image.length != -1) {
    std::abort();  // a failed load leaves no image to upload
  }
  if (result == SrecLoadResult::kLoaded || result == SrecLoadResult::kNoPath) return 0;
  if (SrecLoadMessage(result).empty()) std::abort();
  return 0;
}
