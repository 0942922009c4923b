/*
 * Fills a sibling file and renames it over the target as the last step.
 */
#include "rig/replace_file.h"

#include <filesystem>
#include <fstream>

namespace varnok::rig {

bool WriteFileReplacing(const std::string& path, const std::string& text, std::string* error) {
  const std::string partial = path + ".part";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = path + ": cannot be written";
    return false;
  }
  out << text;
  // Closing flushes what is still buffered, so a full disk may show only here; the state has to be
  // checked after it and before the rename.
  out.close();
  std::error_code failure;
  if (out.fail()) failure = std::make_error_code(std::errc::io_error);
  if (!failure) std::filesystem::rename(partial, path, failure);
  if (failure) {
    *error = path + ": " + failure.message();
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return false;
  }
  return true;
}

}  // namespace varnok::rig
