// Runs the real varnok-cli as a child process and collects what it writes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace varnok::cli::testing {

struct CliRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Where the program's standard output goes.
enum class StandardOutput {
  kPipe,    // read into CliRun::out
  kClosed,  // descriptor 1 closed before the program starts
};

// Reads a child's standard output and error to their ends and closes both.
// The two are read together, so a child filling one never blocks.
inline void ReadBothToEnd(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&out, &err};
  int open = 2;
  while (open > 0 && ::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
}

// Standard input is /dev/null, as in a script. `started` runs once the
// program is running (to signal it, say), before its output is read.
// `outputPath`, when given, is opened for writing as standard output instead
// of the pipe (/dev/full, say).
inline CliRun RunCliProgram(const std::vector<std::string>& arguments,
                            const std::function<void(pid_t)>& started = {},
                            StandardOutput output = StandardOutput::kPipe,
                            const char* outputPath = nullptr) {
  CliRun run;
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == StandardOutput::kClosed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (outputPath != nullptr) {
    posix_spawn_file_actions_addopen(&actions, 1, outputPath, O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> all = {VARNOK_CLI_PATH};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int failed = posix_spawn(&child, VARNOK_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (failed == 0 && started) started(child);
  if (failed == 0) {
    ReadBothToEnd(outPipe[0], errPipe[0], run.out, run.err);
  } else {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
  }
  int status = 0;
  if (failed == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace varnok::cli::testing
