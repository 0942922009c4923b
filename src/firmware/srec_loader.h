// Motorola S-record files (S1, S2 and the private SA06 record) into the
// firmware image. Records are whitespace-separated tokens, not lines.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "firmware/firmware_image.h"

namespace varnok {

struct SrecShape;

// Two hex digits, either case; nothing for any other character.
std::optional<std::uint8_t> HexByte(char high, char low);

// Why a record token stops the load; kNone when it does not.
enum class SrecRecordError { kNone, kRead, kChecksum, kOverflow };

struct SrecRecordResult {
  SrecRecordError error = SrecRecordError::kNone;
  std::int32_t address = 0;  // the load address of S1 and S2; 0 otherwise
  bool operator==(const SrecRecordResult&) const = default;
};

// One token: S1 and S2 store their data, SA06 sets the chip class and image
// CRC, any other token is ignored.
SrecRecordResult ParseSrecRecord(std::string_view token, FirmwareImage& image);

enum class SrecLoadResult {
  kNoPath,         // nothing chosen: no message
  kCannotOpen,     // "Unable to read file."
  kLoaded,         // image.length tells whether there is data
  kReadError,      // "SREC Read Error."
  kChecksumError,  // "SREC CRC Error."
  kOverflowError,  // "SREC Buffer Overflow Error."
};

// Refills the image with 0xFF, clears length and chipClass, reads every
// token, then sets length from the highest byte that is not 0xFF. With
// `shape`, also notes every token read into it.
SrecLoadResult LoadSrecStream(std::istream& input, FirmwareImage& image,
                              SrecShape* shape = nullptr);
// kCannotOpen also for a path that is not a regular file (a FIFO, a device).
SrecLoadResult LoadSrecFile(const std::string& path, FirmwareImage& image,
                            SrecShape* shape = nullptr);

// The message box text for a result, empty when there is none.
std::string SrecLoadMessage(SrecLoadResult result);

}  // namespace varnok
