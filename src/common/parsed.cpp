#include "common/parsed.h"

#include "common/text_format.h"

namespace varnok {

std::string Rejection::Describe() const {
  const auto g = static_cast<unsigned long>(got);
  const auto e = static_cast<unsigned long>(expected);
  switch (kind) {
    case Kind::kTooShort:
      return Format("%lu < %lu bytes", g, e);
    case Kind::kNotArtNet:
      return "no Art-Net ID";
    case Kind::kWrongOpCode:
      return Format("OpCode 0x%04lX, not 0x%04lX", g, e);
    case Kind::kWrongJobCode:
      return Format("job code 0x%02lX, not 0x%02lX", g, e);
    case Kind::kWrongSubCommand:
      return Format("unknown sub-command 0x%02lX", g);
    case Kind::kWrongStartCode:
      return Format("start code 0x%02lX, not 0x%02lX", g, e);
    case Kind::kWrongSubStartCode:
      return Format("sub-start code 0x%02lX, not 0x%02lX", g, e);
    case Kind::kLengthMismatch:
      return Format("length field %lu does not fit", g);
    case Kind::kBadChecksum:
      return "bad checksum";
  }
  return "refused";
}

}  // namespace varnok
