// The simulator's DMX sender over real sockets in the namespace: what it
// sends is read back with the project's parsers, packet by packet. Run
// inside a private network namespace (scripts/private-net).
#include "sim/dmx_sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "artnet/artnet_frames.h"
#include "net/multicast_membership.h"
#include "sim/loopback_only.h"

namespace varnok::sim {
namespace {

constexpr std::uint16_t kSacnPort = 25700;
constexpr std::uint16_t kArtNetPort = 26700;
constexpr Ipv4 kSource = 0x7F000002u;  // 127.0.0.2
// Only a guard against hanging when a packet never comes; nothing is timed.
constexpr int kGuardMs = 10000;

struct Received {
  Bytes bytes;
  Ipv4 from = 0;
};

// A receiving socket on `port`, with room for every packet of a run.
class Receiver {
 public:
  explicit Receiver(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int size = 8 << 20;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
  }
  ~Receiver() { ::close(fd_); }
  bool bound() const { return bound_; }
  int Join(std::uint16_t universe) const {
    return JoinMulticastGroup(fd_, sacn::MulticastGroup(universe), kLoopback);
  }

  // `count` datagrams (fewer when they stop coming), then whatever else waits.
  std::vector<Received> Take(std::size_t count) const {
    std::vector<Received> all;
    while (true) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, all.size() < count ? kGuardMs : 0) != 1) return all;
      Received one;
      one.bytes.resize(2048);
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(fd_, one.bytes.data(), one.bytes.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) return all;
      one.bytes.resize(static_cast<std::size_t>(n));
      one.from = ntohl(from.sin_addr.s_addr);
      all.push_back(std::move(one));
    }
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

class DmxSenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string others;
    if (!OnlyLoopbackInterfaces(&others)) return;
    // Multicast over this namespace's loopback; nothing outside it changes.
    multicastReady_ =
        std::system("ip link set lo multicast on && ip route replace 224.0.0.0/4 dev lo") == 0;
  }
  void SetUp() override {
    std::string others;
    if (!OnlyLoopbackInterfaces(&others))
      GTEST_SKIP() << "run inside a private network namespace (found interfaces: " << others
                   << "), e.g. scripts/private-net sim_tests";
    ASSERT_TRUE(multicastReady_) << "multicast could not be switched on over the loopback";
  }
  static inline bool multicastReady_ = false;
};

struct Case {
  const char* name;
  int sacnUniverses;
  int artDmxUniverses;
  double rate;
  double seconds;
  bool unicast;             // sACN to 127.0.0.1 rather than to the groups
  std::size_t perUniverse;  // packets each universe must get: rate x seconds
  std::size_t discoveryPages;
};

// Every universe gets rate x seconds packets, numbered without a gap, with
// levels that move from one packet to the next; sACN carries the sender's
// CID, name and priority, and universe discovery lists every universe over
// pages of 512.
TEST_F(DmxSenderTest, SendsEveryUniverseItsPacketsInOrderAndAnnouncesThem) {
  const Case cases[] = {
      {"to the groups, beside ArtDmx", 3, 2, 40, 0.25, false, 10, 1},
      {"unicast, discovery over two pages", 600, 0, 2, 0.5, true, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Receiver sacnSocket(kSacnPort), artNetSocket(kArtNetPort);
    ASSERT_TRUE(sacnSocket.bound() && artNetSocket.bound());
    DmxSenderOptions options;
    options.sacnUniverses = c.sacnUniverses;
    options.artDmxUniverses = c.artDmxUniverses;
    options.rate = c.rate;
    options.seconds = c.seconds;
    options.priority = 150;
    options.sacnPort = kSacnPort;
    options.artNetPort = kArtNetPort;
    if (c.unicast) {
      options.sendTo = kLoopback;
      options.artDmxTo = kLoopback;
    } else {
      ASSERT_EQ(sacnSocket.Join(sacn::kDiscoveryUniverse), 0);
      for (int u = 1; u <= c.sacnUniverses; ++u)
        ASSERT_EQ(sacnSocket.Join(static_cast<std::uint16_t>(u)), 0);
    }
    DmxSender sender(options);
    std::string error;
    ASSERT_TRUE(sender.Open(&error)) << error;
    sender.Run();  // returns once the time is up

    const DmxSenderCounts counts = sender.Counts();
    EXPECT_EQ(counts.sacn, c.sacnUniverses * c.perUniverse);
    EXPECT_EQ(counts.artDmx, c.artDmxUniverses * c.perUniverse);
    EXPECT_EQ(counts.discovery, c.discoveryPages);
    EXPECT_EQ(counts.Refused(), 0u);

    std::map<std::uint16_t, std::vector<sacn::SacnData>> sacnOf;
    std::set<std::uint16_t> announced;
    std::set<sacn::Cid> cids;
    const auto sacnPackets = sacnSocket.Take(counts.sacn + counts.discovery);
    EXPECT_EQ(sacnPackets.size(), counts.sacn + counts.discovery);
    for (const Received& packet : sacnPackets) {
      EXPECT_EQ(packet.from, kSource);
      if (sacn::KindOf(packet.bytes) == sacn::SacnKind::kDiscovery) {
        const auto discovery = sacn::ParseSacnDiscovery(packet.bytes);
        ASSERT_TRUE(discovery.has_value());
        EXPECT_EQ(discovery->lastPage, c.discoveryPages - 1);
        EXPECT_EQ(discovery->sourceName, kSenderName);
        cids.insert(discovery->cid);
        announced.insert(discovery->universes.begin(), discovery->universes.end());
        continue;
      }
      const auto data = sacn::ParseSacnData(packet.bytes);
      ASSERT_TRUE(data.has_value());
      EXPECT_EQ(data->priority, 150);
      EXPECT_EQ(data->sourceName, kSenderName);
      EXPECT_EQ(data->values.size(), 512u);
      cids.insert(data->cid);
      sacnOf[data->universe].push_back(*data);
    }
    EXPECT_EQ(cids.size(), 1u);  // one source
    EXPECT_EQ(announced.size(), static_cast<std::size_t>(c.sacnUniverses));
    ASSERT_EQ(sacnOf.size(), static_cast<std::size_t>(c.sacnUniverses));
    for (const auto& [universe, packets] : sacnOf) {
      EXPECT_TRUE(announced.count(universe)) << universe;
      ASSERT_EQ(packets.size(), c.perUniverse) << "universe " << universe;
      for (std::size_t i = 1; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].sequence, static_cast<std::uint8_t>(packets[i - 1].sequence + 1));
        EXPECT_NE(packets[i].values, packets[i - 1].values);
      }
    }

    std::map<std::uint16_t, std::vector<std::uint8_t>> sequencesOf;
    const auto artPackets = artNetSocket.Take(counts.artDmx);
    EXPECT_EQ(artPackets.size(), counts.artDmx);
    for (const Received& packet : artPackets) {
      EXPECT_EQ(packet.from, kSource);
      const auto dmx = ParseArtDmx(packet.bytes);
      ASSERT_TRUE(dmx.has_value());
      EXPECT_EQ(dmx->channels.size(), 512u);
      sequencesOf[dmx->universe].push_back(dmx->sequence);
    }
    ASSERT_EQ(sequencesOf.size(), static_cast<std::size_t>(c.artDmxUniverses));
    for (const auto& [universe, sequences] : sequencesOf) {
      std::vector<std::uint8_t> expected(c.perUniverse);
      for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(i + 1);  // 1 upwards: 0 would mean unnumbered
      EXPECT_LT(universe, c.artDmxUniverses);
      EXPECT_EQ(sequences, expected) << "port-address " << universe;
    }
  }
}

// Nothing leaves the loopback: a destination or source elsewhere is refused
// before a socket is opened.
TEST_F(DmxSenderTest, RefusesAddressesOutsideTheLoopback) {
  for (const Ipv4 address : {0x0A000001u, 0xC0A80001u, 0xE0000001u}) {
    for (const bool asSource : {false, true}) {
      DmxSenderOptions options;
      options.sacnUniverses = 1;
      (asSource ? options.source : options.artDmxTo) = address;
      DmxSender sender(options);
      std::string error;
      EXPECT_FALSE(sender.Open(&error)) << FormatIpv4(address);
      EXPECT_NE(error.find(FormatIpv4(address)), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace varnok::sim
