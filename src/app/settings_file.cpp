#include "app/settings_file.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/display_text.h"
#include "common/safe_file_writer.h"

namespace varnok {

namespace {

constexpr std::uint8_t kUnmappable = '?';

// One byte per character; characters past U+00FF and bytes that are not
// valid UTF-8 become '?', one per character or byte.
Bytes Utf8ToLatin1(std::string_view text) {
  Bytes out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(text, i, code);
    if (length == 0) {
      out.push_back(kUnmappable);
      ++i;
      continue;
    }
    out.push_back(code <= 0xFF ? static_cast<std::uint8_t>(code) : kUnmappable);
    i += length;
  }
  return out;
}

void AppendLatin1AsUtf8(std::uint8_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Latin1ToUtf8(ByteView latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const std::uint8_t c : latin1) AppendLatin1AsUtf8(c, out);
  return out;
}

std::string Utf16LeToUtf8ViaLatin1(ByteView utf16) {
  std::string out;
  out.reserve(utf16.size() / 2);
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const std::uint16_t unit = get_le16(&utf16[i]);
    if (unit <= 0xFF) {
      AppendLatin1AsUtf8(static_cast<std::uint8_t>(unit), out);
      continue;
    }
    // A surrogate pair is one character: one '?', not two.
    const bool highSurrogate = unit >= 0xD800 && unit <= 0xDBFF;
    if (highSurrogate && i + 3 < utf16.size()) {
      const std::uint16_t next = get_le16(&utf16[i + 2]);
      if (next >= 0xDC00 && next <= 0xDFFF) i += 2;
    }
    out.push_back(static_cast<char>(kUnmappable));
  }
  return out;
}

struct CountedLength {
  std::uint32_t count;
  bool utf16;
};

// The plain prefix forms: L; FF + 16-bit v (v < 0xFFFE); FF FF FF + 32-bit.
// FF FE FF (the UTF-16 mark) is not one of them and gives nothing.
std::optional<std::uint32_t> ReadPlainLength(ByteView bytes, std::size_t& offset) {
  const std::size_t left = bytes.size() - offset;
  if (left < 1) return std::nullopt;
  if (bytes[offset] != 0xFF) return bytes[offset++];
  if (left < 3) return std::nullopt;
  const std::uint16_t v = get_le16(&bytes[offset + 1]);
  if (v == 0xFFFE) return std::nullopt;
  if (v != 0xFFFF) {
    offset += 3;
    return v;
  }
  if (left < 7) return std::nullopt;
  const std::uint32_t length = get_le32(&bytes[offset + 3]);
  offset += 7;
  return length;
}

std::optional<CountedLength> ReadCountedLength(ByteView bytes, std::size_t& offset) {
  const std::size_t left = bytes.size() - offset;
  if (left >= 3 && bytes[offset] == 0xFF && get_le16(&bytes[offset + 1]) == 0xFFFE) {
    std::size_t after = offset + 3;
    const auto count = ReadPlainLength(bytes, after);
    if (!count) return std::nullopt;
    offset = after;
    return CountedLength{*count, true};
  }
  const auto count = ReadPlainLength(bytes, offset);
  if (!count) return std::nullopt;
  return CountedLength{*count, false};
}

void AppendCountPrefix(std::uint32_t count, Bytes& out) {
  std::uint8_t field[4];
  if (count <= 254) {
    out.push_back(static_cast<std::uint8_t>(count));
  } else if (count <= 0xFFFD) {
    out.push_back(0xFF);
    put_le16(field, static_cast<std::uint16_t>(count));
    for (int i = 0; i < 2; ++i) out.push_back(field[i]);
  } else {
    for (int i = 0; i < 3; ++i) out.push_back(0xFF);
    put_le32(field, count);
    for (int i = 0; i < 4; ++i) out.push_back(field[i]);
  }
}

}  // namespace

Bytes EncodeCountedText(std::string_view utf8Text) {
  Bytes latin1 = Utf8ToLatin1(utf8Text);
  // The widest prefix counts 32 bits; a longer text is cut to fit it.
  if (latin1.size() > std::numeric_limits<std::uint32_t>::max()) {
    latin1.resize(std::numeric_limits<std::uint32_t>::max());
  }
  Bytes out;
  out.reserve(latin1.size() + 7);
  AppendCountPrefix(static_cast<std::uint32_t>(latin1.size()), out);
  out.insert(out.end(), latin1.begin(), latin1.end());
  return out;
}

std::optional<std::string> DecodeCountedText(ByteView bytes, std::size_t& offset) {
  if (offset > bytes.size()) return std::nullopt;
  std::size_t cursor = offset;
  const auto length = ReadCountedLength(bytes, cursor);
  if (!length) return std::nullopt;
  // The prefix is checked against what is there before anything is
  // allocated: a lying prefix must not cost memory.
  const std::uint64_t size = std::uint64_t{length->count} * (length->utf16 ? 2u : 1u);
  if (size > bytes.size() - cursor) return std::nullopt;
  const ByteView body = bytes.subspan(cursor, static_cast<std::size_t>(size));
  offset = cursor + body.size();
  return length->utf16 ? Utf16LeToUtf8ViaLatin1(body) : Latin1ToUtf8(body);
}

StoredTexts DecodeSettings(ByteView bytes) {
  StoredTexts texts;
  std::size_t offset = 0;
  const auto targetIp = DecodeCountedText(bytes, offset);
  if (!targetIp) return texts;
  texts.targetIp = *targetIp;
  // Bytes after the second record are ignored.
  if (const auto tmpPort = DecodeCountedText(bytes, offset)) texts.tmpPort = *tmpPort;
  return texts;
}

Bytes EncodeSettings(const StoredTexts& texts) {
  Bytes out = EncodeCountedText(texts.targetIp);
  const Bytes second = EncodeCountedText(texts.tmpPort);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

namespace {

void TrimWhiteSpace(std::string& text) {
  constexpr const char* kWhiteSpace = " \t\r\n\v\f";
  text.erase(0, std::min(text.find_first_not_of(kWhiteSpace), text.size()));
  text.erase(text.find_last_not_of(kWhiteSpace) + 1);
}

}  // namespace

std::optional<StoredTexts> LoadSettingsFile(const std::string& path) {
  // Only a regular file: a folder reads as nothing, and a pipe or device
  // could block or never end.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return std::nullopt;
  // Read in chunks up to the limit rather than trusting the file's size.
  Bytes bytes;
  constexpr std::size_t kChunk = 64 * 1024;
  while (file && bytes.size() < kSettingsFileReadLimit) {
    const std::size_t before = bytes.size();
    const std::size_t want = std::min(kChunk, kSettingsFileReadLimit - before);
    bytes.resize(before + want);
    file.read(reinterpret_cast<char*>(bytes.data() + before), static_cast<std::streamsize>(want));
    bytes.resize(before + static_cast<std::size_t>(file.gcount()));
  }
  if (file.bad()) return std::nullopt;
  // Files of other tools kept the Enter of the field, or spaces around it.
  StoredTexts texts = DecodeSettings(bytes);
  TrimWhiteSpace(texts.targetIp);
  TrimWhiteSpace(texts.tmpPort);
  return texts;
}

bool SaveSettingsFile(const std::string& path, const StoredTexts& texts) {
  // A link is followed to its file, which is replaced in its own folder; a
  // link that names no file (or links in a circle) is left alone rather than
  // creating a file somewhere else.
  std::error_code error;
  if (std::filesystem::is_symlink(path, error) && !std::filesystem::exists(path, error)) {
    return false;
  }
  std::string reason;
  const std::optional<SafeFileWriter> writer = SafeFileWriter::Prepare(path, &reason);
  // Only a regular file is replaced: a pipe or a device is left alone, so
  // the save does not block on it.
  if (!writer || writer->IsStream()) return false;
  const Bytes encoded = EncodeSettings(texts);
  return writer->Write(
      std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()), &reason);
}

}  // namespace varnok
