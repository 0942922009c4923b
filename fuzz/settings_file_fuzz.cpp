// Arbitrary bytes as a Varnok.cfg: decoding never reads past the end, and
// whatever it yields writes and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  const ByteView bytes(data, size);

  const StoredTexts texts = DecodeSettings(bytes);
  if (DecodeSettings(EncodeSettings(texts)) != texts) std::abort();

  // Every record the bytes hold, one after the other; each takes at least
  // its prefix byte, so the walk ends.
  std::size_t offset = 0;
  while (DecodeCountedText(bytes, offset)) {
    if (offset > size) std::abort();
  }

  // The same bytes as a text of the program (often not valid UTF-8): it
  // always encodes, and its Latin-1 form is stable from then on.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Bytes encoded = EncodeCountedText(text);
  std::size_t end = 0;
  const auto decoded = DecodeCountedText(encoded, end);
  if (!decoded || end != encoded.size()) std::abort();
  if (EncodeCountedText(*decoded) != encoded) std::abort();
  return 0;
}
