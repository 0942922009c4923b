#include "net/receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

namespace varnok {
namespace {

constexpr auto kPacing = std::chrono::milliseconds(5);
constexpr int kPollSliceMs = 100;  // how soon an abandoned loop notices

// The system stamps a datagram on the real-time clock when it arrives; its
// age then places it on the steady clock. Nothing when no stamp came.
std::optional<std::chrono::steady_clock::time_point> ArrivalOf(msghdr& message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp{};
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    const auto arrived = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
    const auto age = std::max(std::chrono::system_clock::now() - arrived,
                              std::chrono::system_clock::duration::zero());
    return std::chrono::steady_clock::now() -
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
  }
  return std::nullopt;
}

}  // namespace

Receiver::~Receiver() {
  abandon_.store(true);
  if (thread_.joinable()) thread_.join();
}

void Receiver::Start(int socketFd, IsStopFn isStop, DeliverFn deliver, ErrorFn onError) {
  if (Running()) return;
  if (thread_.joinable()) thread_.join();
  abandon_.store(false);
  running_.store(true, std::memory_order_release);
  thread_ = std::thread(&Receiver::Loop, this, socketFd, std::move(isStop), std::move(deliver),
                        std::move(onError));
}

bool Receiver::Join(int patienceMs, const std::function<void()>& nudge) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kNudgeEvery = std::chrono::milliseconds(500);
  const auto deadline = Clock::now() + std::chrono::milliseconds(patienceMs);
  auto nextNudge = Clock::now() + kNudgeEvery;
  bool endedByItself = true;
  std::unique_lock lock(endMutex_);
  while (Running()) {
    const auto now = Clock::now();
    if (now >= deadline) {
      endedByItself = false;
      abandon_.store(true);
      break;
    }
    if (nudge && now >= nextNudge) {
      lock.unlock();
      nudge();
      lock.lock();
      nextNudge += kNudgeEvery;
      continue;
    }
    ended_.wait_until(lock, nudge ? std::min(deadline, nextNudge) : deadline);
  }
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  return endedByItself;
}

void Receiver::MarkEnded() {
  {
    std::lock_guard lock(endMutex_);
    running_.store(false, std::memory_order_release);
  }
  ended_.notify_all();
}

void Receiver::Loop(int socketFd, const IsStopFn& isStop, const DeliverFn& deliver,
                    const ErrorFn& onError) {
  // The pause sets the receiver's pace, so it should last 5 ms rather than
  // the up to 5.05 ms the kernel's default timer slack allows: over the
  // thousand replies to one Discover that is 50 ms. This thread only.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
  const int on = 1;
  ::setsockopt(socketFd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  Bytes buffer(kMaxDatagram);
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(timespec))];
  while (!abandon_.load()) {
    if (paced_.load(std::memory_order_relaxed)) std::this_thread::sleep_for(kPacing);
    pollfd waiting{socketFd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollSliceMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    sockaddr_in from{};
    iovec into{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &into;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // A longer datagram is cut to the buffer: the rest is dropped by recvmsg.
    const ssize_t n = ready < 0 ? -1 : ::recvmsg(socketFd, &message, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      const int error = errno;
      MarkEnded();
      if (onError) onError(error);
      return;
    }
    Datagram datagram;
    datagram.bytes.assign(buffer.begin(), buffer.begin() + n);
    datagram.senderAddress = ntohl(from.sin_addr.s_addr);
    datagram.senderPort = ntohs(from.sin_port);
    datagram.arrival = ArrivalOf(message);
    if (isStop(datagram)) break;
    deliver(std::move(datagram));
  }
  MarkEnded();
}

}  // namespace varnok
