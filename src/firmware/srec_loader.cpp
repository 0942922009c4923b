#include "firmware/srec_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "firmware/srec_shape.h"

namespace varnok {
namespace {

// A record token must fit the 500-character record buffer with its terminator.
constexpr std::size_t kMaxTokenLength = 499;
// Bytes read from the file at a time; a token cut at the end of a chunk is
// moved to the front of the buffer and completed by the next read.
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::int32_t kS2AddressLimit = 0x100000;

constexpr std::array<std::int16_t, 256> MakeHexValues() {
  std::array<std::int16_t, 256> values{};
  values.fill(-1);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::int16_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<std::int16_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<std::int16_t>(c - 'a' + 10);
  return values;
}
constexpr std::array<std::int16_t, 256> kHexValues = MakeHexValues();

// The white space that separates tokens (that of isspace in the C locale).
constexpr bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The byte written at token[k], token[k + 1], or -1 for a non-hex character.
// Callers have checked that k + 1 is inside the token.
int ByteAt(std::string_view token, std::size_t k) {
  const int high = kHexValues[static_cast<unsigned char>(token[k])];
  const int low = kHexValues[static_cast<unsigned char>(token[k + 1])];
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

bool StartsWithIgnoringCase(std::string_view token, std::string_view upperPrefix) {
  if (token.size() < upperPrefix.size()) return false;
  for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
    const char c = token[i];
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != upperPrefix[i]) return false;
  }
  return true;
}

// S1 (two address bytes) and S2 (three): count, address, data, checksum.
// Data bytes are stored as they are read, before the checksum is compared.
SrecRecordResult Failed(SrecRecordError error) { return SrecRecordResult{error, 0}; }

SrecRecordResult ParseDataRecord(std::string_view token, int addressBytes, FirmwareImage& image) {
  const std::size_t minimumLength = 8 + 2 * static_cast<std::size_t>(addressBytes);
  if (token.size() < minimumLength) return Failed(SrecRecordError::kRead);
  const int count = ByteAt(token, 2);
  // A count below the address and checksum bytes would make the data count wrap.
  if (count < addressBytes + 1) return Failed(SrecRecordError::kRead);
  const int dataCount = count - addressBytes - 1;
  const std::size_t dataStart = 4 + 2 * static_cast<std::size_t>(addressBytes);
  const std::size_t checksumAt = dataStart + 2 * static_cast<std::size_t>(dataCount);
  if (token.size() < checksumAt + 2) return Failed(SrecRecordError::kRead);

  std::int32_t address = 0;
  unsigned sum = static_cast<unsigned>(count);
  for (int i = 0; i < addressBytes; ++i) {
    const int b = ByteAt(token, 4 + 2 * static_cast<std::size_t>(i));
    if (b < 0) return Failed(SrecRecordError::kRead);
    address = address * 256 + b;
    sum += static_cast<unsigned>(b);
  }
  if (addressBytes == 3 && address + dataCount >= kS2AddressLimit)
    return Failed(SrecRecordError::kOverflow);
  // Only an image smaller than usual can be left by an S1 record.
  if (static_cast<std::size_t>(address) + static_cast<std::size_t>(dataCount) >
      image.bytes.size()) {
    return Failed(SrecRecordError::kOverflow);
  }

  std::uint8_t* out = image.bytes.data() + address;
  for (int j = 0; j < dataCount; ++j) {
    const int b = ByteAt(token, dataStart + 2 * static_cast<std::size_t>(j));
    if (b < 0) return Failed(SrecRecordError::kRead);
    out[j] = static_cast<std::uint8_t>(b);
    sum += static_cast<unsigned>(b);
  }
  const int checksum = ByteAt(token, checksumAt);
  if (checksum < 0) return Failed(SrecRecordError::kRead);
  if (static_cast<unsigned>(checksum) != (~sum & 0xFFu)) return Failed(SrecRecordError::kChecksum);
  return SrecRecordResult{SrecRecordError::kNone, address};
}

// SA06: chip class and image CRC; no checksum, characters after 13 ignored.
SrecRecordResult ParseChipRecord(std::string_view token, FirmwareImage& image) {
  if (token.size() < 14) return Failed(SrecRecordError::kRead);
  const int chipClass = ByteAt(token, 4);
  if (chipClass < 0) return Failed(SrecRecordError::kRead);
  std::uint32_t crc = 0;
  for (std::size_t k = 6; k <= 12; k += 2) {
    const int b = ByteAt(token, k);
    if (b < 0) return Failed(SrecRecordError::kRead);
    crc = (crc << 8) | static_cast<std::uint32_t>(b);
  }
  image.chipClass = static_cast<std::uint8_t>(chipClass);
  image.imageCrc = crc;
  return {};
}

// No default: a new error must be given its result here.
SrecLoadResult ResultOf(SrecRecordError error) {
  switch (error) {
    case SrecRecordError::kNone:
      return SrecLoadResult::kLoaded;
    case SrecRecordError::kRead:
      return SrecLoadResult::kReadError;
    case SrecRecordError::kChecksum:
      return SrecLoadResult::kChecksumError;
    case SrecRecordError::kOverflow:
      return SrecLoadResult::kOverflowError;
  }
  return SrecLoadResult::kReadError;  // not reached: every error is named above
}

void ClearImage(FirmwareImage& image) {
  image.bytes.assign(FirmwareImage::kSize, 0xFF);
  image.length = -1;
  image.chipClass = 0;
}

// One past the last byte that is not 0xFF, rounded up to a multiple of 4.
std::int32_t ComputeImageLength(const Bytes& bytes) {
  const auto last =
      std::find_if(bytes.rbegin(), bytes.rend(), [](std::uint8_t b) { return b != 0xFF; });
  if (last == bytes.rend()) return -1;
  const auto index = static_cast<std::int32_t>(bytes.rend() - last - 1);
  return (index | 3) + 1;
}

// Reads every token through `read` (bytes into a buffer; 0 at the end,
// negative on failure) and parses it; the first failing record ends the load.
template <typename ReadFn>
SrecLoadResult LoadTokens(ReadFn&& read, FirmwareImage& image, SrecShape* shape) {
  ClearImage(image);
  std::vector<char> buffer(kMaxTokenLength + 1 + kChunkSize);
  std::size_t kept = 0;  // bytes of a token cut by the previous chunk
  bool atEnd = false;
  while (!atEnd) {
    const std::ptrdiff_t got = read(buffer.data() + kept, kChunkSize);
    if (got < 0) return SrecLoadResult::kCannotOpen;
    atEnd = got == 0;
    const char* const data = buffer.data();
    const std::size_t size = kept + static_cast<std::size_t>(got);
    std::size_t pos = 0;
    kept = 0;
    while (true) {
      while (pos < size && IsSeparator(data[pos])) ++pos;
      if (pos == size) break;
      std::size_t end = pos;
      while (end < size && !IsSeparator(data[end])) ++end;
      const std::size_t length = end - pos;
      if (end == size && !atEnd) {
        // The token may go on in the next chunk.
        if (length > kMaxTokenLength) return SrecLoadResult::kReadError;
        std::memmove(buffer.data(), data + pos, length);
        kept = length;
        break;
      }
      const std::string_view token(data + pos, length);
      const SrecRecordResult record = ParseSrecRecord(token, image);
      if (record.error != SrecRecordError::kNone) return ResultOf(record.error);
      if (shape != nullptr) shape->Note(token);
      pos = end;
    }
  }
  image.length = ComputeImageLength(image.bytes);
  return SrecLoadResult::kLoaded;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::uint8_t> HexByte(char high, char low) {
  const char pair[2] = {high, low};
  const int value = ByteAt(std::string_view(pair, 2), 0);
  if (value < 0) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

SrecRecordResult ParseSrecRecord(std::string_view token, FirmwareImage& image) {
  if (token.size() > kMaxTokenLength) return Failed(SrecRecordError::kRead);
  // Checked in this order: a token is an SA06 record only when it is neither S1 nor S2.
  if (StartsWithIgnoringCase(token, "S1")) return ParseDataRecord(token, 2, image);
  if (StartsWithIgnoringCase(token, "S2")) return ParseDataRecord(token, 3, image);
  if (StartsWithIgnoringCase(token, "SA06")) return ParseChipRecord(token, image);
  return {};
}

SrecLoadResult LoadSrecStream(std::istream& input, FirmwareImage& image, SrecShape* shape) {
  auto read = [&input](char* into, std::size_t capacity) -> std::ptrdiff_t {
    input.read(into, static_cast<std::streamsize>(capacity));
    if (input.bad()) return -1;
    return static_cast<std::ptrdiff_t>(input.gcount());
  };
  return LoadTokens(read, image, shape);
}

SrecLoadResult LoadSrecFile(const std::string& path, FirmwareImage& image, SrecShape* shape) {
  if (path.empty()) {
    ClearImage(image);
    return SrecLoadResult::kNoPath;
  }
  // Opened without waiting (a FIFO with no writer would wait for ever) and
  // read only when it is a regular file: a FIFO or device never ends.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    ClearImage(image);
    return SrecLoadResult::kCannotOpen;
  }
  auto read = [&file](char* into, std::size_t capacity) -> std::ptrdiff_t {
    while (true) {
      const ssize_t got = ::read(file.get(), into, capacity);
      if (got >= 0 || errno != EINTR) return got;
    }
  };
  return LoadTokens(read, image, shape);
}

std::string SrecLoadMessage(SrecLoadResult result) {
  switch (result) {
    case SrecLoadResult::kCannotOpen:
      return "Unable to read file.";
    case SrecLoadResult::kReadError:
      return "SREC Read Error.";
    case SrecLoadResult::kChecksumError:
      return "SREC CRC Error.";
    case SrecLoadResult::kOverflowError:
      return "SREC Buffer Overflow Error.";
    case SrecLoadResult::kNoPath:
    case SrecLoadResult::kLoaded:
      break;
  }
  return {};
}

}  // namespace varnok
