/*
 * Turns termination signals into bytes on a nonblocking pipe that a poll loop can watch. Install
 * makes the pipe and points the handler at it; Drain empties it from the loop and keeps the first
 * number seen. The handler is given no object, so it finds the write end through a file-wide
 * variable.
 */
#include "cli/interrupt_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace varnok::cli {
namespace {

// Read by the handler only; set before the handler is installed.
volatile std::sig_atomic_t interruptWriteFd = -1;

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int signal) {
  // write can change errno, and the code the signal broke into may be about to read it.
  const int savedErrno = errno;
  const char byte = static_cast<char>(signal);
  if (::write(interruptWriteFd, &byte, 1) < 0) {
    // A full pipe already says enough.
  }
  errno = savedErrno;
}

}  // namespace

bool InterruptPipe::Install() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  interruptWriteFd = writeFd_;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  bool installed = true;
  for (const int signal : kCaught)
    installed = installed && ::sigaction(signal, &action, nullptr) == 0;
  return installed;
}

int InterruptPipe::Drain() {
  int count = 0;
  unsigned char buffer[64];
  for (;;) {
    const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
    if (n <= 0) return count;
    if (firstSignal_ == 0) firstSignal_ = buffer[0];
    count += static_cast<int>(n);
  }
}

InterruptPipe::~InterruptPipe() {
  if (readFd_ < 0) return;
  // The handlers go first: a signal after the close would write to a dead or reused descriptor.
  for (const int signal : kCaught) std::signal(signal, SIG_DFL);
  interruptWriteFd = -1;
  ::close(readFd_);
  ::close(writeFd_);
}

}  // namespace varnok::cli
