// Writes an image as an S-record file the way firmware arrives: S2 records
// of 32 data bytes from address 0 and an S8 end record. For the end-to-end
// tests and the upload benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/text_format.h"

namespace varnok::driving {

inline void WriteSrecImage(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& image) {
  std::ofstream out(path);
  for (std::size_t at = 0; at < image.size(); at += 32) {
    const std::size_t n = std::min<std::size_t>(32, image.size() - at);
    unsigned sum =
        static_cast<unsigned>(n + 4) + ((at >> 16) & 0xFF) + ((at >> 8) & 0xFF) + (at & 0xFF);
    std::string line =
        Format("S2%02X%06X", static_cast<unsigned>(n + 4), static_cast<unsigned>(at));
    for (std::size_t i = 0; i < n; ++i) {
      line += Format("%02X", image[at + i]);
      sum += image[at + i];
    }
    out << line << Format("%02X\n", ~sum & 0xFF);
  }
  out << "S804000000FB\n";
}

// Whether one of the texts is a message that ends an upload.
inline bool UploadEnded(const std::vector<std::string>& messageTexts) {
  return std::any_of(messageTexts.begin(), messageTexts.end(), [](const std::string& text) {
    return text == "Upload Successful !" || text == "Communication Timeout." ||
           text == "Flash Erase / Program Error.";
  });
}

}  // namespace varnok::driving
