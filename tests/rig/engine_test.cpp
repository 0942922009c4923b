// The engine over real sockets on the loopback of a private namespace.
#include "rig/zoridu/engine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "jobproto/discovery_frames.h"
#include "rig/core/udp_datagram_port.h"
#include "sim/loopback_only.h"

namespace varnok::rig {
namespace {

// SetUp binds the engine's endpoint to this port and every Peer sends to it.
constexpr std::uint16_t kToolPort = 29998;
// All peers bind this same port and differ only in address, so the tests separate senders by
// address alone.
constexpr std::uint16_t kNodePort = 26455;
// Addresses are in host byte order here; Peer::Address converts them for the socket calls.
constexpr Ipv4 kNode = 0x7F000008;      // 127.0.0.8
constexpr Ipv4 kImpostor = 0x7F000009;  // 127.0.0.9

// A plain socket standing in for a node.
class Peer {
 public:
  // A failure of socket or bind does not throw; it shows only in bound(), which a test has to
  // assert before it relies on the peer.
  Peer(Ipv4 address, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR has to be set before bind to have an effect on it.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in local = Address(address, port);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  }
  ~Peer() { ::close(fd_); }
  bool bound() const { return bound_; }
  // The datagram leaves from the address the peer is bound to, and that is what the engine sees as
  // the sender.
  void SendToTool(const Bytes& datagram) const {
    const sockaddr_in to = Address(kLoopback, kToolPort);
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
  }
  // Datagrams waiting now.
  int Pending() const {
    // Counting takes the datagrams out of the socket, so a second call reports only what came
    // since the first. The poll has a timeout of 0: the loop ends as soon as the queue is empty
    // and never waits for more.
    int count = 0;
    // A longer datagram would be cut to this size but still counts as one.
    std::uint8_t buffer[2048];
    pollfd fd{fd_, POLLIN, 0};
    while (::poll(&fd, 1, 0) > 0 && ::recv(fd_, buffer, sizeof buffer, 0) >= 0) ++count;
    return count;
  }

 private:
  static sockaddr_in Address(Ipv4 address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
  }
  int fd_ = -1;
  bool bound_ = false;
};

class EngineTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and the test body is then not run. The check comes before the
  // port is opened because one test sends a real broadcast, which must not leave the machine.
  void SetUp() override {
    std::string others;
    if (!sim::OnlyLoopbackInterfaces(&others)) {
      GTEST_SKIP() << "run inside a private network namespace (found: " << others << ")";
    }
    ASSERT_TRUE(endpoint_.Open(kToolPort) && endpoint_.IsBound());
  }
  // The 0 is the reply address: the answer is then expected from the address that was asked.
  Request SettingsRequestTo(Ipv4 address) {
    return Request{address, kNodePort,         BuildSettingsRequest(), {ReplyKind::kSettingsReply},
                   0,       "settings request"};
  }
  // Declared before port_, which is built on a reference to it. Members are constructed in this
  // order and destroyed in reverse, so the endpoint outlives the port.
  UdpEndpoint endpoint_;
  UdpDatagramPort port_{endpoint_};
  SteadyClock clock_;
  // 50 ms per try and three tries, so a request nobody answers ends after about 150 ms.
  EngineOptions options_{std::chrono::milliseconds(50), 3, 128, {}};
};

Bytes SettingsReplyOf(std::uint8_t macTail) {
  SettingsReply reply;
  reply.mac = {0x00, 0x50, 0xC2, 0x00, 0x00, macTail};
  return BuildSettingsReply(reply, false);
}

// Two rounds on one engine: first only the impostor replies and the request runs out of tries,
// then the node itself replies and the next request completes.
TEST_F(EngineTest, AReplyCountsOnlyFromTheNodeAsked) {
  Peer node(kNode, kNodePort), impostor(kImpostor, kNodePort);
  ASSERT_TRUE(node.bound() && impostor.bound());
  Engine engine(port_, clock_, options_);
  std::vector<Ipv4> unclaimed;
  engine.SetListener([&](const DatagramView& d) {
    unclaimed.push_back(d.senderAddress);
    return true;
  });
  Outcome outcome;
  engine.Enqueue(kNode, SettingsRequestTo(kNode), [&](const Outcome& o) { outcome = o; });
  // Sent before the loop starts, so it is already waiting in the tool's socket while the request
  // is pending. Its content is a valid settings reply; only the sender is wrong.
  impostor.SendToTool(SettingsReplyOf(0x99));
  engine.Run();

  EXPECT_FALSE(outcome.complete);
  EXPECT_TRUE(outcome.replies.empty());
  // The reply the request did not claim is handed to the listener once, not dropped.
  ASSERT_EQ(unclaimed.size(), 1u);
  EXPECT_EQ(unclaimed[0], kImpostor);
  EXPECT_EQ(node.Pending(), 3);  // the first try and two re-sends

  engine.Enqueue(kNode, SettingsRequestTo(kNode), [&](const Outcome& o) { outcome = o; });
  // Enqueue has already sent the request, so this reply comes after it, as a real node's would.
  node.SendToTool(SettingsReplyOf(0x10));
  engine.Run();
  ASSERT_TRUE(outcome.complete);
  ASSERT_EQ(outcome.replies.size(), 1u);
  EXPECT_EQ(outcome.replies[0].senderAddress, kNode);
}

TEST_F(EngineTest, RequestsToNoSingleNodeAreNeverSent) {
  // Address 0 binds to every local address, which a socket bound to one 127.x address would not
  // match for a broadcast.
  Peer everyone(0, kNodePort);  // hears broadcasts to the node port
  ASSERT_TRUE(everyone.bound());
  Engine engine(port_, clock_, options_);
  int ended = 0;
  // The limited broadcast, the unset address and the multicast address 224.0.0.1. Each request
  // still ends, incomplete, so its caller is not left waiting.
  for (const Ipv4 address : {kBroadcast, Ipv4{0}, Ipv4{0xE0000001}}) {
    engine.Enqueue(address, SettingsRequestTo(address), [&](const Outcome& o) {
      EXPECT_FALSE(o.complete);
      ++ended;
    });
  }
  engine.Run();
  EXPECT_EQ(ended, 3);
  EXPECT_EQ(everyone.Pending(), 0);
  // The one broadcast the engine makes does arrive, so the check above can fail.
  engine.BroadcastDiscovery(kNodePort);
  // Discovery is not a request with an end of its own, so the loop is given a fixed time instead
  // of Run.
  engine.RunUntil(Clock::now() + std::chrono::milliseconds(20));
  EXPECT_EQ(everyone.Pending(), 1);
}

TEST_F(EngineTest, ManyNodesAreAskedAtOnceUpToTheLimit) {
  // Held by pointer, so that a growing vector moves the pointers and each descriptor is closed
  // once.
  std::vector<std::unique_ptr<Peer>> nodes;
  for (Ipv4 i = 0; i < 6; ++i) {
    nodes.push_back(std::make_unique<Peer>(0x7F000020 + i, kNodePort));
    ASSERT_TRUE(nodes.back()->bound());
  }
  // Set before the engine is built, since the engine gets its options in the constructor.
  options_.maxActiveNodes = 4;
  Engine engine(port_, clock_, options_);
  for (Ipv4 i = 0; i < 6; ++i) {
    // Every address is a session of its own, so only the limit of 4 can hold a request back. The
    // loop is never run: the sends counted below were made inside Enqueue.
    engine.Enqueue(0x7F000020 + i, SettingsRequestTo(0x7F000020 + i), {});
  }
  // Before any answer or time-out: the first four are asked, the rest wait.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(nodes[i]->Pending(), i < 4 ? 1 : 0) << i;
}

// One datagram for each stage of the dispatch: the waiting request first, then the sink of the
// sender's address, then the listener.
TEST_F(EngineTest, ASinkHearsOnlyItsOwnAddressAndARequestStillClaimsItsReply) {
  Peer node(kNode, kNodePort), impostor(kImpostor, kNodePort);
  ASSERT_TRUE(node.bound() && impostor.bound());
  Engine engine(port_, clock_, options_);
  std::vector<Ipv4> sunk, unclaimed;
  engine.SetListener([&](const DatagramView& d) {
    unclaimed.push_back(d.senderAddress);
    return true;
  });
  engine.SetSourceSink(kNode, kNodePort,
                       [&](const DatagramView& d) { sunk.push_back(d.senderAddress); });
  Outcome outcome;
  engine.Enqueue(kNode, SettingsRequestTo(kNode), [&](const Outcome& o) { outcome = o; });
  node.SendToTool(SettingsReplyOf(0x10));      // the request's
  node.SendToTool(BuildDiscoverRequest());     // nobody's: the sink's
  impostor.SendToTool(SettingsReplyOf(0x10));  // another address: the listener's
  // An upper bound only, so that a lost datagram fails the checks instead of hanging the test.
  // Both waits below share it.
  const auto until = Clock::now() + std::chrono::milliseconds(500);
  // Waits for the two datagrams the request does not take. The request's own reply was sent ahead
  // of them to the same socket.
  engine.RunWhile([&] { return sunk.size() + unclaimed.size() < 2 && Clock::now() < until; });

  EXPECT_TRUE(outcome.complete);
  EXPECT_EQ(sunk, std::vector<Ipv4>{kNode});
  EXPECT_EQ(unclaimed, std::vector<Ipv4>{kImpostor});

  // An empty function removes the sink. The same datagram from the same node now falls through to
  // the listener.
  engine.SetSourceSink(kNode, kNodePort, {});
  node.SendToTool(BuildDiscoverRequest());
  engine.RunWhile([&] { return unclaimed.size() < 2 && Clock::now() < until; });
  EXPECT_EQ(sunk.size(), 1u);
  EXPECT_EQ(unclaimed.size(), 2u);
}

TEST_F(EngineTest, TheTickRunsWhileTheLoopWaitsAndAWatchedPipeWakesIt) {
  Engine engine(port_, clock_, options_);
  int ticks = 0;
  engine.SetTick(std::chrono::milliseconds(10), [&] { ++ticks; });
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  bool woken = false;
  engine.WatchReadable(fds[0], [&] {
    char byte;
    // Reading the byte empties the pipe, so it does not stay readable and wake the loop again.
    EXPECT_EQ(::read(fds[0], &byte, 1), 1);
    woken = true;
  });
  engine.RunWhile([&] {
    // The condition is also the trigger: at the fifth tick it writes to the pipe, and the loop
    // goes on until the pipe's callback has run.
    if (ticks == 5 && ::write(fds[1], "x", 1) != 1) ADD_FAILURE();
    return !woken;
  });
  EXPECT_TRUE(woken);
  // Not an exact count, as another tick may run before the pipe is served.
  EXPECT_GE(ticks, 5);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace varnok::rig
