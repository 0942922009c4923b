// The simulator over real sockets. Run inside a private network namespace:
//   scripts/private-net build/tests/sim_tests
#include "sim/simulator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <variant>

#include "artnet/artnet_frames.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"
#include "jobproto/job_frame.h"
#include "sim/loopback_only.h"

namespace varnok::sim {
namespace {

using std::chrono::milliseconds;

// Drives a running Simulator with real UDP datagrams, the way a tool on the network would. Each
// fixture test starts the simulator, sends requests through one ToolSocket and takes the replies
// with Next in order of arrival, so a reply left unread would be mistaken for the answer to a
// later request. Node state is read beside the traffic, through NodeSnapshot, Counts or the
// WaitUntil calls. Because the simulator works on its own while the test runs, state is checked
// only after a reply or a wait has shown that the datagram was handled.
constexpr std::uint16_t kNodePort = 6454;
// Nodes take consecutive addresses from here, so node i starts at kFirstNode + i and the sender's
// address gives the index back.
constexpr Ipv4 kFirstNode = 0x7F000002u;  // 127.0.0.2
// Only a guard against hanging when a reply never comes; nothing is timed.
constexpr int kReplyWaitMs = 10000;
const Bytes kStatusOk = {0x00, 0x01, 0x97};

// `from` is kept in host byte order, so it compares directly with the address constants.
struct Received {
  Bytes bytes;
  Ipv4 from = 0;
};

// A plain UDP socket on a free port, as the tool would use it.
class ToolSocket {
 public:
  // No port is set before bind, so the kernel picks a free one. A constructor cannot use ASSERT,
  // so the outcome of bind is kept in bound_ for StartSimulator to check.
  ToolSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Linux refuses to send to a broadcast address from a socket without this option.
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Room for a few hundred replies that arrive at once.
    const int size = 8 << 20;
    // The forced variant may go past the system's limit but needs the network admin capability.
    // Without it, the plain option is used, and the kernel caps the 8 MiB asked for at that limit.
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
  }
  ~ToolSocket() { close(fd_); }

  bool bound() const { return bound_; }

  // A failed ASSERT here leaves only this method; the test goes on, already marked as failed.
  void SendTo(Ipv4 address, const Bytes& datagram, std::uint16_t port = kNodePort) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    ASSERT_EQ(sendto(fd_, datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
  }

  std::optional<Received> Receive() { return ReceiveWithin(kReplyWaitMs); }
  // What has already arrived, without waiting.
  std::optional<Received> ReceiveNow() { return ReceiveWithin(0); }

 private:
  // Gives one datagram at most. A timeout, a poll error and a failed read all come back as
  // nullopt, so callers cannot tell them apart.
  std::optional<Received> ReceiveWithin(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, waitMs) != 1) return std::nullopt;
    Received received;
    // Larger than any UDP payload over IPv4, so nothing is cut off. The buffer is then shrunk to
    // the n bytes read; an empty datagram gives n = 0 and still counts as received.
    received.bytes.resize(65536);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(fd_, received.bytes.data(), received.bytes.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return std::nullopt;
    received.bytes.resize(static_cast<std::size_t>(n));
    received.from = ntohl(from.sin_addr.s_addr);
    return received;
  }

  int fd_ = -1;
  bool bound_ = false;
};

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string others;
    if (!OnlyLoopbackInterfaces(&others)) {
      // Skipping in SetUp keeps the test body from running, so no simulator is opened outside the
      // namespace.
      GTEST_SKIP() << "run inside a private network namespace (found interfaces: " << others
                   << "), e.g. scripts/private-net sim_tests";
    }
  }

  // Opens and starts a simulator; fails the test when its sockets cannot be bound.
  void StartSimulator(const SimulatorOptions& options) {
    // ASSERT returns from this method alone, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE; otherwise they would carry on with a simulator that never opened.
    ASSERT_TRUE(LoopbackIsUp()) << "the loopback interface is down; run this binary with "
                                << "scripts/private-net, which brings it up";
    simulator_ = std::make_unique<Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator_->Open(&error))
        << error << " -- the simulated nodes need 127.0.0.2 and up on an active loopback; "
        << "run this binary with scripts/private-net";
    simulator_->Start();
    ASSERT_TRUE(tool_.bound());
  }

  // The next datagram, which must come.
  Received Next() {
    // ASSERT cannot be used in a method that returns a value. The failure is recorded, and an
    // empty Received is returned so that the caller's size or parse checks fail too.
    auto received = tool_.Receive();
    if (!received) ADD_FAILURE() << "no reply arrived";
    return received.value_or(Received{});
  }

  std::unique_ptr<Simulator> simulator_;
  ToolSocket tool_;
};

TEST_F(SimulatorTest, BroadcastDiscoveryGetsOneReplyPerNode) {
  // Default options give three nodes.
  ASSERT_NO_FATAL_FAILURE(StartSimulator({}));
  tool_.SendTo(kBroadcast, BuildDiscoverRequest());
  std::set<Ipv4> senders;
  for (int i = 0; i < 3; ++i) {
    const Received reply = Next();
    ASSERT_EQ(reply.bytes.size(), 13u);
    const auto parsed = ParseDiscoverReply(reply.bytes);
    ASSERT_TRUE(parsed.has_value());
    // Each node answers from its own address and names it.
    EXPECT_EQ(parsed->address, reply.from);
    const int index = static_cast<int>(reply.from - kFirstNode);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 3);
    EXPECT_EQ(parsed->mac, simulator_->NodeSnapshot(index).mac);
    senders.insert(reply.from);
  }
  // Three replies from three different senders also mean that no node answered twice among them.
  EXPECT_EQ(senders, (std::set<Ipv4>{kFirstNode, kFirstNode + 1, kFirstNode + 2}));
}

TEST_F(SimulatorTest, NodesHaveDistinctIdentitiesAndTheLowestMacIsNotTheFirstNode) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator({}));
  std::set<Mac> macs;
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const SimNode node = simulator_->NodeSnapshot(i);
    macs.insert(node.mac);
    names.insert(node.longName);
    EXPECT_EQ(node.address, kFirstNode + static_cast<Ipv4>(i));
    EXPECT_EQ(node.rdmUid[0], 0x50);
    EXPECT_EQ(node.rdmUid[1], 0x43);
  }
  EXPECT_EQ(macs.size(), 3u);
  EXPECT_TRUE(names.count("Zoridu Sim 1"));
  // A std::set is sorted, so begin() is the lowest MAC. Sorting the default nodes by MAC therefore
  // gives a different first node than sorting them by address.
  EXPECT_NE(*macs.begin(), simulator_->NodeSnapshot(0).mac);
}

// Uses plain TEST and never calls Open, so it binds no socket and runs outside the namespace as
// well.
TEST(SimulatorIdentity, AnOffsetKeepsTheNodesOfTwoSimulatorsDistinct) {
  SimulatorOptions first;
  first.nodeCount = 2;
  SimulatorOptions second = first;
  // Equal to the first simulator's node count, so the second continues where the first ends: its
  // node 0 is number 0 + 2 + 1 = 3, as the name below shows.
  second.identityOffset = 2;
  const Simulator a(first);
  const Simulator b(second);
  std::set<Mac> macs;
  for (const Simulator* simulator : {&a, &b}) {
    for (int i = 0; i < 2; ++i) macs.insert(simulator->NodeSnapshot(i).mac);
  }
  EXPECT_EQ(macs.size(), 4u);
  EXPECT_EQ(b.NodeSnapshot(0).longName, "Zoridu Sim 3");
  EXPECT_EQ(b.NodeSnapshot(0).address, first.baseAddress);  // addresses follow the base alone
}

TEST_F(SimulatorTest, SettingsRequestToOneNode) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator({}));
  tool_.SendTo(kFirstNode + 1, BuildSettingsRequest());
  const Received reply = Next();
  EXPECT_EQ(reply.from, kFirstNode + 1);
  ASSERT_EQ(reply.bytes.size(), 43u);
  const auto settings = ParseSettingsReply(reply.bytes);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->mac, simulator_->NodeSnapshot(1).mac);
  EXPECT_EQ(settings->anPort, kNodePort);
  // The full reply carries a server field, even though none was configured here.
  EXPECT_TRUE(settings->server.has_value());
}

TEST_F(SimulatorTest, NodeWithItsOwnArtNetPortHearsArtNetOnlyThereAndReportsIt) {
  SimulatorOptions options;
  options.nodeCount = 2;
  // The key is the node index, so only the second node leaves the common port.
  options.artNetPorts[1] = 6455;
  ASSERT_NO_FATAL_FAILURE(StartSimulator(options));
  tool_.SendTo(kFirstNode + 1, BuildSettingsRequest());
  const auto settings = ParseSettingsReply(Next().bytes);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->anPort, 6455);

  tool_.SendTo(kFirstNode + 1, BuildArtPoll());  // the common port: not heard
  tool_.SendTo(kFirstNode + 1, BuildArtPoll(), 6455);
  const Received reply = Next();
  EXPECT_EQ(reply.from, kFirstNode + 1);
  EXPECT_EQ(ArtNetOpCode(reply.bytes), artnet::kOpPollReply);
  // A poll is answered with two datagrams, so both must be taken before checking that nothing is
  // left.
  Next();  // its ArtTodData
  // The poll to the common port was sent first. Had it been answered, its replies would have added
  // to the two already taken.
  EXPECT_FALSE(tool_.ReceiveNow().has_value());

  // Job frames reach it on both ports, as in Tmp Port mode.
  tool_.SendTo(kFirstNode + 1, BuildSettingsRequest(), 6455);
  EXPECT_TRUE(ParseSettingsReply(Next().bytes).has_value());

  // Moved by ArtIpProg, it listens on the new port.
  tool_.SendTo(kFirstNode + 1, BuildArtIpProg(6460), 6455);
  // Taking this reply first makes sure the node has dealt with the command before the poll goes to
  // its new port.
  EXPECT_EQ(ArtNetOpCode(Next().bytes), artnet::kOpIpProgReply);
  tool_.SendTo(kFirstNode + 1, BuildArtPoll(), 6460);
  EXPECT_EQ(ArtNetOpCode(Next().bytes), artnet::kOpPollReply);
}

TEST_F(SimulatorTest, ShortSettingsSwitchGives27Bytes) {
  SimulatorOptions options;
  options.shortSettingsReply = true;
  ASSERT_NO_FATAL_FAILURE(StartSimulator(options));
  tool_.SendTo(kFirstNode, BuildSettingsRequest());
  const Received reply = Next();
  EXPECT_EQ(reply.bytes.size(), 27u);
  const auto settings = ParseSettingsReply(reply.bytes);
  ASSERT_TRUE(settings.has_value());
  // The short reply has no server field, and the parser reports it as absent instead of as address
  // 0.
  EXPECT_FALSE(settings->server.has_value());
}

TEST_F(SimulatorTest, SetIpAddressByMacMovesTheNode) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator({}));
  // Read before the move, so that the reply from the new address can be matched to the same node.
  const Mac mac = simulator_->NodeSnapshot(1).mac;
  constexpr Ipv4 kNewAddress = 0x7F000032u;  // 127.0.0.50
  // Sent to everyone because the MAC picks the node: three nodes hear it, and only the one with
  // this MAC may answer.
  tool_.SendTo(kBroadcast, BuildSetIpAddress(mac, kNewAddress));
  const Received ok = Next();
  EXPECT_EQ(ok.bytes, kStatusOk);
  // The acknowledgement already comes from the new address, so the node moves before it replies.
  // That is why its snapshot can be checked straight away.
  EXPECT_EQ(ok.from, kNewAddress);
  EXPECT_EQ(simulator_->NodeSnapshot(1).address, kNewAddress);

  // The node now answers at its new address.
  tool_.SendTo(kNewAddress, BuildSettingsRequest());
  const Received settings = Next();
  EXPECT_EQ(settings.from, kNewAddress);
  const auto parsed = ParseSettingsReply(settings.bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->mac, mac);

  tool_.SendTo(kBroadcast, BuildDiscoverRequest());
  std::set<Ipv4> addresses;
  for (int i = 0; i < 3; ++i) {
    const auto reply = ParseDiscoverReply(Next().bytes);
    ASSERT_TRUE(reply.has_value());
    addresses.insert(reply->address);
  }
  EXPECT_EQ(addresses, (std::set<Ipv4>{kFirstNode, kNewAddress, kFirstNode + 2}));
}

TEST_F(SimulatorTest, SetIpAddressForAnotherMacMovesNobody) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator({}));
  tool_.SendTo(kBroadcast, BuildSetIpAddress({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 0x7F000032u));
  // The discovery after it is answered first: nobody acknowledged the move.
  tool_.SendTo(kBroadcast, BuildDiscoverRequest());
  std::set<Ipv4> addresses;
  for (int i = 0; i < 3; ++i) {
    const Received reply = Next();
    // An acknowledgement of the move would be three bytes long and fail here.
    ASSERT_EQ(reply.bytes.size(), 13u);
    addresses.insert(ParseDiscoverReply(reply.bytes)->address);
  }
  EXPECT_EQ(addresses, (std::set<Ipv4>{kFirstNode, kFirstNode + 1, kFirstNode + 2}));
}

TEST_F(SimulatorTest, SetNetmaskThenReadItBack) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator({}));
  const Mac mac = simulator_->NodeSnapshot(0).mac;
  // The command names the MAC even when sent to a single node, since the node compares it with its
  // own.
  tool_.SendTo(kFirstNode, BuildSetNetmask(mac, 0xFFFF0000u));
  // Waiting for the status before asking again keeps the two replies from being confused.
  EXPECT_EQ(Next().bytes, kStatusOk);
  tool_.SendTo(kFirstNode, BuildSettingsRequest());
  const auto settings = ParseSettingsReply(Next().bytes);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->netmask, 0xFFFF0000u);
  // The other nodes keep theirs.
  EXPECT_EQ(simulator_->NodeSnapshot(1).netmask, 0xFF000000u);
}

TEST_F(SimulatorTest, DmxSubCommands) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator({}));
  const Ipv4 node = kFirstNode + 2;

  tool_.SendTo(node, BuildSetAutoPatch({0x31, 16, 32, 48, 0x0D}));
  EXPECT_EQ(Next().bytes, kStatusOk);
  // The status has arrived, so the snapshot already shows the change.
  EXPECT_TRUE(simulator_->NodeSnapshot(2).autoPatcherStarted);
  tool_.SendTo(node, BuildGetAutoPatch());
  const DmxReply autoPatch = ParseDmxReply(Next().bytes);
  // The parser returns a variant. Checking the kind first gives a clear failure, where std::get
  // alone would throw.
  ASSERT_TRUE(std::holds_alternative<AutoPatchReply>(autoPatch));
  EXPECT_EQ(std::get<AutoPatchReply>(autoPatch).settings.modes, 0x31);
  EXPECT_EQ(std::get<AutoPatchReply>(autoPatch).settings.flags, 0x0D);

  tool_.SendTo(node, BuildDmxTest(true));
  EXPECT_EQ(Next().bytes, kStatusOk);
  EXPECT_TRUE(simulator_->NodeSnapshot(2).dmxTestOn);
  tool_.SendTo(node, BuildDmxTest(false));
  EXPECT_EQ(Next().bytes, kStatusOk);
  EXPECT_FALSE(simulator_->NodeSnapshot(2).dmxTestOn);

  tool_.SendTo(node, BuildSetOutputs(0x05));
  // Setting outputs is answered with the resulting output state, not with the plain status frame.
  // 0x05 switches on bits 0 and 2.
  const DmxReply set = ParseDmxReply(Next().bytes);
  ASSERT_TRUE(std::holds_alternative<OutputsReply>(set));
  EXPECT_EQ(std::get<OutputsReply>(set).outputBits, 0x05);
  tool_.SendTo(node, BuildOutputsRequest());
  const DmxReply asked = ParseDmxReply(Next().bytes);
  ASSERT_TRUE(std::holds_alternative<OutputsReply>(asked));
  EXPECT_EQ(std::get<OutputsReply>(asked).outputBits, 0x05);
  EXPECT_EQ(std::get<OutputsReply>(asked).p, 0x12);
  EXPECT_EQ(std::get<OutputsReply>(asked).c, 0x0A);
  // Only the addressed node changed.
  EXPECT_EQ(simulator_->NodeSnapshot(0).outputBits, 0x0F);
}

TEST_F(SimulatorTest, DelayedRepliesStillArrive) {
  SimulatorOptions options;
  // Far below the 10000 ms guard. The delay itself is not measured; only the arrival of all three
  // replies is.
  options.faults.replyDelayMs = 100;
  ASSERT_NO_FATAL_FAILURE(StartSimulator(options));
  tool_.SendTo(kBroadcast, BuildDiscoverRequest());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Next().bytes.size(), 13u);
}

TEST_F(SimulatorTest, DropShareOneIgnoresEverything) {
  SimulatorOptions options;
  options.faults.dropShare = 1.0;
  ASSERT_NO_FATAL_FAILURE(StartSimulator(options));
  tool_.SendTo(kBroadcast, BuildDiscoverRequest());
  tool_.SendTo(kFirstNode, BuildSettingsRequest());
  // The broadcast counts once per node, so three plus one settings request makes 4. Without this
  // wait, the checks for no replies could pass simply because nothing had been handled yet.
  ASSERT_TRUE(
      simulator_->WaitUntilCounts([](const SimulatorCounts& counts) { return counts.dropped == 4; },
                                  milliseconds(kReplyWaitMs)));
  EXPECT_EQ(simulator_->Counts().received, 4);
  EXPECT_EQ(simulator_->Counts().sent, 0);
  EXPECT_FALSE(tool_.ReceiveNow().has_value());
}

TEST_F(SimulatorTest, DropShareHalfDropsSomeAndAnswersTheRest) {
  SimulatorOptions options;
  options.nodeCount = 1;
  options.faults.dropShare = 0.5;
  ASSERT_NO_FATAL_FAILURE(StartSimulator(options));
  constexpr int kRequests = 40;
  for (int i = 0; i < kRequests; ++i) tool_.SendTo(kFirstNode, BuildSettingsRequest());
  // Each request ends either as a drop or as one reply, so the sum reaches 40 once all are dealt
  // with, however they are split.
  ASSERT_TRUE(simulator_->WaitUntilCounts(
      [](const SimulatorCounts& counts) { return counts.dropped + counts.sent == kRequests; },
      milliseconds(kReplyWaitMs)));
  const SimulatorCounts counts = simulator_->Counts();
  // Only that both outcomes occur is required; an exact 20 to 20 split is not.
  EXPECT_GT(counts.dropped, 0);
  EXPECT_GT(counts.sent, 0);
  // The counter says how many replies to expect, so the loop never waits for one that was dropped.
  for (int i = 0; i < counts.sent; ++i) EXPECT_EQ(Next().bytes.size(), 43u);
}

TEST_F(SimulatorTest, WaitUntilSeesAChangeMadeByADatagram) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator({}));
  tool_.SendTo(kFirstNode, BuildSetServerAddress(0x0A000001u));
  // The condition sees the state of all nodes and is waited for, so the test need not take the
  // reply first. The result is false if it does not hold in time.
  EXPECT_TRUE(simulator_->WaitUntil(
      [](std::span<const SimNode> nodes) { return nodes[0].server == 0x0A000001u; },
      milliseconds(kReplyWaitMs)));
  EXPECT_EQ(Next().bytes, kStatusOk);
}

TEST_F(SimulatorTest, TwoHundredNodesAnswerOneDiscovery) {
  SimulatorOptions options;
  options.nodeCount = 200;
  ASSERT_NO_FATAL_FAILURE(StartSimulator(options));
  tool_.SendTo(kBroadcast, BuildDiscoverRequest());
  std::set<Ipv4> addresses;
  std::set<Mac> macs;
  // Replies may come in any order, so they are gathered in sets. A node answering twice would
  // leave a set short of 200.
  for (int i = 0; i < 200; ++i) {
    const auto reply = ParseDiscoverReply(Next().bytes);
    ASSERT_TRUE(reply.has_value()) << "reply " << i;
    addresses.insert(reply->address);
    macs.insert(reply->mac);
  }
  EXPECT_EQ(addresses.size(), 200u);
  EXPECT_EQ(macs.size(), 200u);
  EXPECT_EQ(*addresses.begin(), kFirstNode);
  EXPECT_EQ(*addresses.rbegin(), kFirstNode + 199);
}

}  // namespace
}  // namespace varnok::sim
