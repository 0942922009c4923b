// Ctrl-C, SIGTERM and SIGHUP into the poll loop: the handler only writes
// the signal's number to a pipe (async-signal-safe); the loop reads it and
// does the work, the same for all three.
#pragma once

namespace varnok::cli {

class InterruptPipe {
 public:
  InterruptPipe() = default;
  ~InterruptPipe();  // puts the default handler back
  InterruptPipe(const InterruptPipe&) = delete;
  InterruptPipe& operator=(const InterruptPipe&) = delete;

  // Catches SIGINT, SIGTERM and SIGHUP from now on; false when no pipe
  // could be made.
  bool Install();
  int fd() const { return readFd_; }
  // Empties the pipe; the number of interrupts since the last call.
  int Drain();
  // The first signal caught, 0 before any.
  int FirstSignal() const { return firstSignal_; }
  // The exit status a shell expects of a program the first signal ended:
  // 130, 143, 129.
  int ExitStatus() const { return 128 + firstSignal_; }

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  int firstSignal_ = 0;
};

}  // namespace varnok::cli
