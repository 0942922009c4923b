// The receiver on real sockets. Every datagram here goes to 127.0.0.1 only.
#include "net/receiver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "jobproto/job_frame.h"
#include "net/udp_endpoint.h"

namespace varnok {
namespace {

std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(kLoopback);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t length = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
  ::close(fd);
  return ntohs(sa.sin_port);
}

// Collects what the receiver hands over, as the user-interface thread would.
class Collector {
 public:
  void Add(Datagram datagram) {
    std::lock_guard lock(mutex_);
    datagrams_.push_back(std::move(datagram));
    changed_.notify_all();
  }
  void Error(int error) {
    std::lock_guard lock(mutex_);
    errors_.push_back(error);
    changed_.notify_all();
  }
  std::vector<Datagram> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return datagrams_.size() >= count; });
    return datagrams_;
  }
  std::vector<int> WaitForError() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !errors_.empty(); });
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Datagram> datagrams_;
  std::vector<int> errors_;
};

class ReceiverOnSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = FreePort();
    ASSERT_TRUE(socket_.Open(port_));
    ASSERT_TRUE(socket_.IsBound());
    ASSERT_TRUE(other_.Open(FreePort()));
    receiver_.Start(
        socket_.fd(), [this](const Datagram& d) { return IsStopDatagram(d, port_); },
        [this](Datagram d) { collector_.Add(std::move(d)); },
        [this](int e) { collector_.Error(e); });
  }
  void TearDown() override {
    socket_.SendTo(Bytes{0x00, 0x01, 0xFF}, kLoopback, port_);
    receiver_.Join(3000, nullptr);
  }

  std::uint16_t port_ = 0;
  UdpEndpoint socket_, other_;
  Receiver receiver_;
  Collector collector_;
};

TEST_F(ReceiverOnSocket, HandsOverDatagramsInOrderWithTheirSender) {
  other_.SendTo(Bytes{0x00, 0x01, 0x97}, kLoopback, port_);
  other_.SendTo(Bytes{}, kLoopback, port_);
  other_.SendTo(Bytes(6000, 0x11), kLoopback, port_);
  const auto received = collector_.WaitFor(3);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].bytes, (Bytes{0x00, 0x01, 0x97}));
  EXPECT_EQ(received[0].senderAddress, kLoopback);
  EXPECT_TRUE(received[1].bytes.empty());
  EXPECT_EQ(received[2].bytes.size(), 4999u);  // cut to the buffer
  EXPECT_TRUE(receiver_.Running());
}

// The receiver reads one datagram per 5 ms: the last of a burst waits in
// the socket for half a second, but carries the time it arrived there.
TEST_F(ReceiverOnSocket, EachDatagramCarriesWhenItReachedTheSocket) {
  // The kernel switches its receive stamps on a moment after the first
  // socket asks for them; until then a datagram is stamped when it is read.
  other_.SendTo(Bytes{0x00, 0x01, 0x97}, kLoopback, port_);
  ASSERT_EQ(collector_.WaitFor(1).size(), 1u);
  const auto sent = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) other_.SendTo(Bytes{0x00, 0x01, 0x97}, kLoopback, port_);
  const auto allSent = std::chrono::steady_clock::now();
  const auto received = collector_.WaitFor(101);
  const auto handedOver = std::chrono::steady_clock::now();
  ASSERT_EQ(received.size(), 101u);
  ASSERT_TRUE(received.back().arrival.has_value());
  // The pacing holds each hand-over back; the stamp is still when the last
  // datagram reached the socket, before the sends ended, however slow they were.
  EXPECT_GE(handedOver - sent, std::chrono::milliseconds(450));
  EXPECT_LE(*received.back().arrival, allSent + std::chrono::milliseconds(5));
  EXPECT_GE(*received.back().arrival, sent - std::chrono::milliseconds(5));
}

TEST_F(ReceiverOnSocket, StopFrameEndsTheLoopOnlyFromTheEndpointsOwnPort) {
  other_.SendTo(Bytes{0x00, 0x01, 0xFF}, kLoopback, port_);
  const auto received = collector_.WaitFor(1);
  ASSERT_EQ(received.size(), 1u);  // from another port: an ordinary frame
  EXPECT_TRUE(receiver_.Running());
  socket_.SendTo(Bytes{0x00, 0x01, 0xFF}, kLoopback, port_);
  EXPECT_TRUE(receiver_.Join(3000, nullptr));
  EXPECT_FALSE(receiver_.Running());
  EXPECT_EQ(collector_.WaitFor(1).size(), 1u);  // the stop frame itself is not handed over
}

TEST_F(ReceiverOnSocket, UnpacedItStillHandsOverEveryDatagramInOrderAndHearsItsStop) {
  receiver_.SetPaced(false);
  constexpr int kCount = 500;
  for (int i = 0; i < kCount; ++i) {
    other_.SendTo(
        Bytes{0x00, 0x02, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)},
        kLoopback, port_);
  }
  const auto received = collector_.WaitFor(kCount);
  ASSERT_EQ(received.size(), std::size_t(kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(received[i].bytes[2] | (received[i].bytes[3] << 8), i);
  }
  receiver_.SetPaced(true);
  other_.SendTo(Bytes{0x00, 0x01, 0x97}, kLoopback, port_);
  EXPECT_EQ(collector_.WaitFor(kCount + 1).size(), std::size_t(kCount + 1)) << "paced again";
  socket_.SendTo(Bytes{0x00, 0x01, 0xFF}, kLoopback, port_);
  EXPECT_TRUE(receiver_.Join(3000, nullptr));
}

TEST(Receiver, FailedReceiveReportsTheErrorAndEnds) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);  // readable, but not a socket
  Collector collector;
  Receiver receiver;
  receiver.Start(
      pipeEnds[0], [](const Datagram& d) { return IsStopDatagram(d, 9); },
      [&](Datagram d) { collector.Add(std::move(d)); }, [&](int e) { collector.Error(e); });
  EXPECT_EQ(collector.WaitForError(), std::vector<int>{ENOTSOCK});
  EXPECT_TRUE(receiver.Join(3000, nullptr));
  EXPECT_FALSE(receiver.Running());
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST(Receiver, AReceiverThatNeverSeesItsStopIsAbandonedAfterThePatience) {
  const std::uint16_t port = FreePort();
  UdpEndpoint socket;
  ASSERT_TRUE(socket.Open(port));
  Receiver receiver;
  receiver.Start(
      socket.fd(), [port](const Datagram& d) { return IsStopDatagram(d, port); }, [](Datagram) {},
      [](int) {});
  int nudges = 0;
  EXPECT_FALSE(receiver.Join(1200, [&] { ++nudges; }));
  EXPECT_FALSE(receiver.Running());
  EXPECT_GE(nudges, 1);
}

TEST(UdpEndpoint, OpensButReportsAPortThatIsTaken) {
  const std::uint16_t port = FreePort();
  UdpEndpoint first, second;
  ASSERT_TRUE(first.Open(port));
  EXPECT_TRUE(first.IsBound());
  ASSERT_TRUE(second.Open(port));
  EXPECT_TRUE(second.IsOpen());
  EXPECT_FALSE(second.IsBound());
}

}  // namespace
}  // namespace varnok
