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

#include "srec_writer.h"

namespace varnok::driving {

inline void WriteSrecImage(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& image) {
  std::ofstream(path) << srec::ImageText(image);
}

// Whether one of the texts is a message that ends an upload.
inline bool UploadEnded(const std::vector<std::string>& messageTexts) {
  return std::any_of(messageTexts.begin(), messageTexts.end(), [](const std::string& text) {
    return text == "Upload Successful !" || text == "Communication Timeout." ||
           text == "Flash Erase / Program Error.";
  });
}

}  // namespace varnok::driving
