// Varnok.cfg: two counted texts (target IP, Tmp Port), one byte per
// character in Latin-1. Texts in the program are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace varnok {

inline constexpr const char* kSettingsFileName = "Varnok.cfg";
// LoadSettingsFile reads no more than this; bytes past it count as absent.
inline constexpr std::size_t kSettingsFileReadLimit = 16 * 1024 * 1024;

struct StoredTexts {
  std::string targetIp;
  std::string tmpPort;
  bool operator==(const StoredTexts&) const = default;
};

// Length prefix (1, 3 or 7 bytes) and the Latin-1 characters.
Bytes EncodeCountedText(std::string_view utf8Text);

// Reads one counted text at `offset`, also the UTF-16 form (FF FE FF ...),
// and advances `offset`. Nothing when the bytes end before the text does.
std::optional<std::string> DecodeCountedText(ByteView bytes, std::size_t& offset);

// The two records of a file's bytes. A text that ends early is left empty,
// and so is every text after it.
StoredTexts DecodeSettings(ByteView bytes);
Bytes EncodeSettings(const StoredTexts& texts);

// Reads the file; nothing when it cannot be opened (missing, a folder,
// unreadable). Never reads more than the file holds. White space around
// either text is dropped.
std::optional<StoredTexts> LoadSettingsFile(const std::string& path);
// Writes both texts into a new file beside it and renames that over it,
// keeping its mode; through a symbolic link, beside the file the link names.
// False when it cannot, or when that is not a regular file (a pipe, a
// folder) or a link names no file: then nothing changes.
bool SaveSettingsFile(const std::string& path, const StoredTexts& texts);

}  // namespace varnok
