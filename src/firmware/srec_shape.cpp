/*
 * Tallies a firmware file's records and then judges whether the file is complete. SrecShape::Note
 * takes one token at a time and only collects, keeping even a malformed count record for later.
 * SrecShapeProblem must run after the last token, because it compares each count with the final
 * total. Its order of tests decides which problem is named first: S3 records, then the counts in
 * file order, then a missing ending.
 */
#include "firmware/srec_shape.h"

#include "common/text_format.h"
#include "firmware/srec_loader.h"

namespace varnok {
namespace {

// Gives the character after a leading S or s, and 0 for any other token, which Note then passes
// over.
char UpperType(std::string_view token) {
  if (token.size() < 2 || (token[0] != 'S' && token[0] != 's')) return 0;
  return token[1];
}

// S5 (two count bytes) or S6 (three): count byte, value, checksum.
std::optional<std::uint32_t> CountValue(std::string_view token, int valueBytes) {
  const std::size_t length = 4 + 2 * static_cast<std::size_t>(valueBytes) + 2;
  if (token.size() < length) return std::nullopt;
  const auto count = HexByte(token[2], token[3]);
  // The count byte covers the value and the checksum: 3 for S5, 4 for S6.
  if (!count || *count != valueBytes + 1) return std::nullopt;
  unsigned sum = *count;
  std::uint32_t value = 0;
  for (int i = 0; i < valueBytes; ++i) {
    const std::size_t at = 4 + 2 * static_cast<std::size_t>(i);
    const auto b = HexByte(token[at], token[at + 1]);
    if (!b) return std::nullopt;
    value = value << 8 | *b;
    sum += *b;
  }
  const std::size_t at = length - 2;
  const auto checksum = HexByte(token[at], token[at + 1]);
  // The checksum is the complement of the sum's low byte: S5030003F9 sums to 06, and its
  // complement is F9.
  if (!checksum || *checksum != (~sum & 0xFFu)) return std::nullopt;
  return value;
}

}  // namespace

void SrecShape::Note(std::string_view token) {
  switch (UpperType(token)) {
    case '1':
    case '2':
      ++dataRecords;
      break;
    case '3':
      ++dataRecords;
      ++s3Records;
      break;
    case '5':
    case '6': {
      ++countRecords;
      const char type = token[1];
      const auto said = CountValue(token, type == '5' ? 2 : 3);
      counts.push_back(SrecCountRecord{type, said.has_value(), said.value_or(0)});
      break;
    }
    case '7':
    case '8':
    case '9':
      endRecord = true;
      break;
    default:
      break;
  }
}

std::string SrecShapeProblem(const SrecShape& shape) {
  // Note counts an S3 record in both totals, so equal totals mean there is no other kind. The
  // first test keeps out a file with no data records, where both are 0.
  if (shape.s3Records > 0 && shape.s3Records == shape.dataRecords) {
    return "holds only S3 records (32-bit addresses), which nodes do not load; "
           "srec_cat FILE -o NEW -address-length=3 writes them as S2 records";
  }
  if (shape.s3Records > 0) {
    return Format(
        "holds %u S3 records (32-bit addresses) beside S1 and S2 records; nodes do not "
        "load S3 records, so their data would be missing",
        shape.s3Records);
  }
  for (const SrecCountRecord& m : shape.counts) {
    if (!m.readable) return Format("its record count (S%c) is damaged", m.type);
    const std::uint32_t held = shape.dataRecords;
    if (m.said == held) continue;
    return Format("its record count (S%c) says %u data records but it holds %u: %s", m.type, m.said,
                  held,
                  held < m.said ? "it was cut short" : "records were added after it was made");
  }
  // Either kind of ending is enough, and a count record that gets this far has matched. A file
  // without any records also ends up here.
  if (shape.countRecords == 0 && !shape.endRecord) {
    return "ends without an end record (S7, S8 or S9) or a record count (S5, S6): it was cut "
           "short";
  }
  return {};
}

}  // namespace varnok
