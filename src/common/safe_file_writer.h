// Writing a file the user owns without ever destroying it: the old file is
// replaced only by a complete new one, and only when the caller says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnok {

class SafeFileWriter {
 public:
  // Where `path` leads, checked before any work is done: "-" is standard
  // output; a FIFO, pipe or character device (through any symlink, as
  // /dev/stdout or /proc/self/fd/N) is written as it is, by the path given; anything else is a
  // regular file, possibly not there yet, reached through any symlinks, in a folder that must exist
  // and be writable. Nothing, with the reason, for a folder, a socket or a block device.
  // *cannotWrite, when given, tells a folder that takes no new file (the
  // state of the disk, as a full one is) from a path that names nothing a
  // file can be written as.
  static std::optional<SafeFileWriter> Prepare(const std::string& path, std::string* error,
                                               bool* cannotWrite = nullptr);

  // True for standard output, a FIFO or a character device.
  bool IsStream() const { return kind_ != Kind::kRegularFile; }
  // The regular file that Write replaces (the symlink's target), or the path.
  const std::string& Target() const { return target_; }

  // A stream gets `content` directly. A regular file gets a new temporary
  // file beside it (O_EXCL, never through a link), written, flushed to disk
  // and renamed over the old one, keeping its permissions; on any failure
  // the old file is left as it was and the temporary removed. False, with
  // the reason, when `content` did not arrive whole.
  bool Write(std::string_view content, std::string* error) const;

 private:
  enum class Kind { kStandardOutput, kDevice, kRegularFile };
  SafeFileWriter(Kind kind, std::string target) : kind_(kind), target_(std::move(target)) {}

  Kind kind_;
  std::string target_;
};

}  // namespace varnok
