/*
 * Formats two version bytes as hex text, widened to the unsigned %X expects.
 */
#include "common/version_text.h"

#include "common/text_format.h"

namespace varnok {

std::string VersionText(std::uint8_t major, std::uint8_t minor) {
  return Format("%X.%02X", unsigned{major}, unsigned{minor});
}

}  // namespace varnok
