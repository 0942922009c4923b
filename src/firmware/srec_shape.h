// What a firmware file shows about its own completeness: its data records,
// its record counts (S5, S6) and whether it ends with an end record (S7, S8,
// S9). The window's loader ignores these records; the command-line tool,
// which flashes whole rigs at once, refuses a file that shows it was cut
// short.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

struct SrecCountRecord {
  char type = '5';         // '5' or '6'
  bool readable = true;    // false: the count record itself is malformed
  std::uint32_t said = 0;  // the data records it counts
};

struct SrecShape {
  std::uint32_t dataRecords = 0;  // S1, S2 and S3
  std::uint32_t s3Records = 0;    // 32-bit addresses, which nodes do not load
  std::uint32_t countRecords = 0;
  bool endRecord = false;
  // Every record count, in file order; each must count the whole file's
  // data records, not only those before it.
  std::vector<SrecCountRecord> counts;

  // One token the loader accepted.
  void Note(std::string_view token);
};

// Why the command-line tool refuses a file of this shape, or "" when it
// does not: S3 records, a record count that disagrees with the data
// records, or neither a record count nor an end record.
std::string SrecShapeProblem(const SrecShape& shape);

}  // namespace varnok
