// Ctrl-C into the poll loop: the SIGINT handler only writes a byte to a
// pipe (async-signal-safe); the loop reads it and does the work.
#pragma once

namespace varnok::cli {

class InterruptPipe {
 public:
  InterruptPipe() = default;
  ~InterruptPipe();  // puts the default handler back
  InterruptPipe(const InterruptPipe&) = delete;
  InterruptPipe& operator=(const InterruptPipe&) = delete;

  // Catches SIGINT from now on; false when no pipe could be made.
  bool Install();
  int fd() const { return readFd_; }
  // Empties the pipe; the number of interrupts since the last call.
  int Drain();

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};

}  // namespace varnok::cli
