#include "common/safe_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/text_format.h"

namespace varnok {
namespace {

// Enough for any chain of symlinks the kernel itself would follow.
constexpr int kMaxLinks = 40;

std::string ErrnoText(int error) { return std::strerror(error); }

bool WriteAll(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The path a chain of symlinks ends at, whether or not that exists yet, so a
// link to a file not written yet still leads to it. Nothing for a loop.
std::optional<std::string> FollowLinks(const std::string& path, std::string* error) {
  std::filesystem::path current = path;
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current.string();
    std::error_code problem;
    const std::filesystem::path next = std::filesystem::read_symlink(current, problem);
    if (problem) {
      *error = problem.message();
      return std::nullopt;
    }
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  *error = ErrnoText(ELOOP);
  return std::nullopt;
}

// A new file beside `path`, never an existing one and never through a link.
int CreateTemporaryBeside(const std::string& path, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = path + Format(".%d-%d.tmp", static_cast<int>(::getpid()), attempt);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The folder a path's file is in; "." for a bare name.
std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  // assign(1, '.'), not = ".": GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
  if (folder.empty()) folder.assign(1, '.');
  return folder;
}

// After a rename the folder holds the new name only once it is on disk too.
void SyncFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<SafeFileWriter> SafeFileWriter::Prepare(const std::string& path, std::string* error,
                                                      bool* cannotWrite) {
  if (cannotWrite != nullptr) *cannotWrite = false;
  if (path == "-") return SafeFileWriter(Kind::kStandardOutput, path);
  if (path.empty()) {
    *error = "no file name";
    return std::nullopt;
  }
  // What the path leads to, as the kernel follows it: /dev/stdout and
  // /proc/self/fd/N lead to a pipe that no path names (its link reads
  // "pipe:[N]"), so a FIFO, pipe or device is opened by the path given.
  struct stat reached {};
  if (::stat(path.c_str(), &reached) == 0 &&
      (S_ISFIFO(reached.st_mode) || S_ISCHR(reached.st_mode))) {
    return SafeFileWriter(Kind::kDevice, path);
  }
  const std::optional<std::string> target = FollowLinks(path, error);
  if (!target) return std::nullopt;
  struct stat status {};
  if (::stat(target->c_str(), &status) == 0) {
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
      return SafeFileWriter(Kind::kDevice, *target);
    }
    if (S_ISDIR(status.st_mode)) {
      *error = "is a folder";
      return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
      *error = "is neither a file, a FIFO nor a character device";
      return std::nullopt;
    }
  } else if (errno != ENOENT) {
    *error = ErrnoText(errno);
    return std::nullopt;
  }
  // The temporary file and the rename need a folder that takes new names.
  const std::string folder = FolderOf(*target);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    *error =
        Format("its folder %s cannot be written: %s", folder.c_str(), ErrnoText(errno).c_str());
    if (cannotWrite != nullptr) *cannotWrite = true;
    return std::nullopt;
  }
  return SafeFileWriter(Kind::kRegularFile, *target);
}

bool SafeFileWriter::Write(std::string_view content, std::string* error) const {
  if (kind_ == Kind::kStandardOutput) {
    std::fflush(stdout);  // whatever was printed before comes first
    if (WriteAll(STDOUT_FILENO, content)) return true;
    *error = ErrnoText(errno);
    return false;
  }
  if (kind_ == Kind::kDevice) {
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *error = ErrnoText(errno);
      return false;
    }
    bool written = WriteAll(fd, content);
    if (!written) *error = ErrnoText(errno);
    if (::close(fd) != 0 && written) {
      *error = ErrnoText(errno);
      written = false;
    }
    return written;
  }

  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  std::string temporary;
  const int fd = CreateTemporaryBeside(target_, temporary);
  if (fd < 0) {
    *error = ErrnoText(errno);
    return false;
  }
  bool written = WriteAll(fd, content);
  if (written && exists) written = ::fchmod(fd, existing.st_mode & 07777) == 0;
  if (written) written = ::fsync(fd) == 0;
  if (!written) *error = ErrnoText(errno);
  if (::close(fd) != 0 && written) {
    *error = ErrnoText(errno);
    written = false;
  }
  if (written && ::rename(temporary.c_str(), target_.c_str()) != 0) {
    *error = ErrnoText(errno);
    written = false;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolderOf(target_);
  return true;
}

}  // namespace varnok
