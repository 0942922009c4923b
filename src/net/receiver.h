// The receiver thread: it owns only the blocking reads. It paces itself
// (5 ms before every receive), ends at the stop datagram its owner describes
// (`isStop`, called on the receiver thread) and hands every other datagram,
// in arrival order, to `deliver`, which must pass it on to the user-interface
// thread. Nothing else is shared but the
// pacing switch: while the rig window's requests are in flight, a thousand
// nodes' replies must not wait 5 ms each.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "net/datagram.h"

namespace varnok {

class Receiver {
 public:
  using IsStopFn = std::function<bool(const Datagram&)>;
  using DeliverFn = std::function<void(Datagram)>;
  using ErrorFn = std::function<void(int errorNumber)>;

  Receiver() = default;
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Starts a new thread reading `socketFd`. A receiver that has ended is
  // joined first; one that still runs is left alone.
  void Start(int socketFd, IsStopFn isStop, DeliverFn deliver, ErrorFn onError);
  bool Running() const { return running_.load(std::memory_order_acquire); }

  // Whether the loop pauses before each receive (it does unless told not
  // to). Takes effect from the next receive.
  void SetPaced(bool paced) { paced_.store(paced, std::memory_order_relaxed); }

  // Waits for the loop to end by itself; after `patienceMs` it is told to
  // give up waiting for the socket. Returns whether it ended on its own.
  bool Join(int patienceMs, const std::function<void()>& nudge);

 private:
  void Loop(int socketFd, const IsStopFn& isStop, const DeliverFn& deliver, const ErrorFn& onError);
  void MarkEnded();

  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> abandon_{false};
  std::atomic<bool> paced_{true};
  std::mutex endMutex_;  // running_ turns false under it, so Join misses no end
  std::condition_variable ended_;
};

}  // namespace varnok
