/*
 * Turns a parser's refusal into a short phrase, choosing the wording and number base by its kind.
 */
#include "common/parsed.h"

#include "common/text_format.h"

namespace varnok {

// What `got` and `expected` mean depends on the kind, and some phrases use one or neither. A
// default Rejection reads "0 < 0 bytes", so ask only when parsing failed.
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
      // Two digits is a minimum width: 5 prints as 0x05, and a larger value is not cut.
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
    case Kind::kNotAcn:
      return "no ACN packet identifier";
    case Kind::kWrongVector:
      return Format("vector 0x%lX, not 0x%lX", g, e);
    case Kind::kBadFlags:
      return Format("flags 0x%lX, not 0x7", g);
    case Kind::kOutOfRange:
      return Format("value %lu past %lu", g, e);
    case Kind::kWrongField:
      return Format("field 0x%lX, not 0x%lX", g, e);
  }
  // Reached only if kind holds a value outside the enumerators.
  return "refused";
}

}  // namespace varnok
