// The refresh job both faces run. On a fake network and clock: its requests
// go out over the wait on the engine's clock, it ends at the wait's end (or
// at once when stopped) and takes nothing after, and what either socket
// hears becomes one inventory. Against the simulator: one refresh finds and
// reads our nodes and finds the other makers' nodes beside them, and an
// untidy rig's clash is told once.
#include "rig/jobs/refresh_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "artnet/artnet_frames.h"
#include "jobproto/discovery_frames.h"
#include "rig/core/udp_datagram_port.h"
#include "rig/simulated_rig.h"
#include "support/fake_network.h"

namespace varnok::rig {
namespace {

using std::chrono::milliseconds;
using testing::Advance;
using testing::FakeClock;
using testing::FakePort;

constexpr std::uint16_t kNodePort = 6454;
constexpr std::uint16_t kArtNetNodePort = 6455;
constexpr milliseconds kWait{900};
constexpr Ipv4 kOurs = 0x7F000002;    // 127.0.0.2
constexpr Ipv4 kTheirs = 0x7F000003;  // 127.0.0.3
constexpr Mac kOurMac = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x02};
constexpr Mac kTheirMac = {0x02, 0xA4, 0x00, 0x00, 0x00, 0x03};
constexpr Mac kSquatterMac = {0x02, 0xA4, 0x00, 0x00, 0x00, 0x09};

Bytes PollReply(const Mac& mac, Ipv4 address) {
  ArtPollReplyContent content;
  content.address = address;
  content.mac = mac;
  content.shortName = "Node";
  return BuildArtPollReply(content);
}

int Count(const FakePort& port, const Bytes& bytes, std::uint16_t to) {
  return static_cast<int>(std::count_if(port.sent.begin(), port.sent.end(), [&](const auto& s) {
    return s.bytes == bytes && s.broadcast && s.port == to;
  }));
}

class RefreshJobOnFakes : public ::testing::Test {
 protected:
  void Start(bool withArtNet, bool readNodes = false) {
    RefreshSettings settings;
    settings.read = ReadOptions{kNodePort, false};
    settings.wait = kWait;
    settings.artNetNodePort = kArtNetNodePort;
    RefreshJob::Callbacks callbacks;
    // Heard, not read, unless asked: no read request to answer.
    callbacks.shouldRead = [readNodes](const Mac&) { return readNodes; };
    callbacks.ended = [this] { ++ended_; };
    job_ =
        std::make_unique<RefreshJob>(engine_, withArtNet ? &artNet_ : nullptr, settings, callbacks);
    engine_.SetListener([this](const DatagramView& d) { return job_->OnDiscoveryDatagram(d); });
    job_->Start();
  }
  int DiscoverySends() const { return Count(ours_, BuildDiscoverRequest(), kNodePort); }
  int ArtPolls() const { return Count(artNet_, BuildArtPoll(), kArtNetNodePort); }
  bool TakesArtNet(Ipv4 from, Bytes bytes) {
    return job_->OnArtNetDatagram(Datagram{std::move(bytes), from, kArtNetNodePort});
  }
  bool TakesDiscoveryReply(const Mac& mac, Ipv4 from) {
    const Bytes reply = BuildDiscoverReply(DiscoverReply{mac, from});
    return job_->OnDiscoveryDatagram(DatagramView{reply, from, kNodePort});
  }

  FakePort ours_, artNet_;
  FakeClock clock_;
  Engine engine_{ours_, clock_, EngineOptions{milliseconds(100), 3, 128, {}}};
  std::unique_ptr<RefreshJob> job_;
  int ended_ = 0;
};

TEST_F(RefreshJobOnFakes, ItsRequestsSpreadOverTheWaitOnTheEnginesClockAndItEndsAtTheWaitsEnd) {
  struct Point {
    int atMs;            // since the start
    int discoverySends;  // made by then
    bool ended;
  };
  const Point points[] = {{0, 1, false},   {299, 1, false}, {300, 2, false}, {599, 2, false},
                          {600, 3, false}, {899, 3, false}, {900, 3, true},  {5000, 3, true}};
  Start(true);
  int at = 0;
  for (const Point& p : points) {
    Advance(engine_, clock_, ours_, milliseconds(p.atMs - at));
    at = p.atMs;
    EXPECT_EQ(DiscoverySends(), p.discoverySends) << p.atMs << " ms";
    EXPECT_EQ(job_->Ended(), p.ended) << p.atMs << " ms";
    EXPECT_EQ(ArtPolls(), 1) << p.atMs << " ms";
  }
  EXPECT_EQ(ended_, 1);
  EXPECT_TRUE(job_->result().polledArtNet);
}

// A stop sends nothing more and takes no more answers; a node being read
// finishes, and the job ends with it.
TEST_F(RefreshJobOnFakes, StoppedItSendsNoMoreTakesNothingAndEndsWhenItsReadsDo) {
  Start(false, true);
  Advance(engine_, clock_, ours_, milliseconds(100));
  EXPECT_TRUE(TakesDiscoveryReply(kOurMac, kOurs));
  job_->Stop();
  EXPECT_FALSE(job_->Ended());
  EXPECT_FALSE(TakesDiscoveryReply(kTheirMac, kTheirs));
  // The read gets no answer: it ends after its tries, and the job with it.
  Advance(engine_, clock_, ours_, milliseconds(5000));
  EXPECT_TRUE(job_->Ended());
  EXPECT_EQ(ended_, 1);
  EXPECT_EQ(DiscoverySends(), 1);
  EXPECT_TRUE(artNet_.sent.empty());
  EXPECT_FALSE(job_->result().polledArtNet);
  ASSERT_EQ(job_->ours().nodes.size(), 1u);
  EXPECT_FALSE(job_->ours().nodes[0].Answered());
  EXPECT_EQ(job_->inventory().devices().size(), 1u);
  EXPECT_FALSE(TakesArtNet(kTheirs, PollReply(kTheirMac, kTheirs)));
}

// Our node answers ArtPoll as well as discovery: one device, ours. Another
// maker's node on its address is a second device, and the clash is told once
// for the address.
TEST_F(RefreshJobOnFakes, WhatEitherSocketHearsBecomesOneInventory) {
  Start(true);
  EXPECT_TRUE(TakesDiscoveryReply(kOurMac, kOurs));
  EXPECT_TRUE(TakesArtNet(kOurs, PollReply(kOurMac, kOurs)));
  EXPECT_TRUE(TakesArtNet(kTheirs, PollReply(kTheirMac, kTheirs)));
  EXPECT_TRUE(TakesArtNet(kOurs, PollReply(kSquatterMac, kOurs)));
  Bytes cut = PollReply(kTheirMac, 0x7F000004);
  cut.resize(190);
  EXPECT_TRUE(TakesArtNet(0x7F000004, cut));  // refused, with its reason
  EXPECT_FALSE(TakesArtNet(kTheirs, BuildArtPoll()));
  Advance(engine_, clock_, ours_, kWait);
  ASSERT_TRUE(job_->Ended());

  const RigInventory& rig = job_->inventory();
  ASSERT_EQ(rig.devices().size(), 3u);
  const Device* ours = rig.Find(DeviceKind::kZoridu, kOurMac, kOurs);
  ASSERT_NE(ours, nullptr);
  EXPECT_NE(rig.Find(DeviceKind::kArtNet, kTheirMac, kTheirs), nullptr);
  EXPECT_EQ(rig.Find(DeviceKind::kArtNet, kOurMac, kOurs), nullptr);
  const std::vector<Clash> clashes = rig.ClashesOf(*ours);
  ASSERT_EQ(clashes.size(), 1u);
  EXPECT_EQ(clashes[0].text,
            "127.0.0.2 also answers as " + MacText(kSquatterMac) + " (Art-Net node)");
  const std::vector<std::string> lines = rig.ClashLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "127.0.0.2 answers as " + MacText(kOurMac) + " (Zoridu node) and " +
                          MacText(kSquatterMac) +
                          " (Art-Net node): give each device an address of its own");
  ASSERT_EQ(job_->result().artNetRefusals.size(), 1u);
  EXPECT_EQ(job_->result().artNetRefusals[0].rfind("127.0.0.4: ArtPollReply refused", 0), 0u);
  EXPECT_EQ(job_->ours().unread.size(), 1u);
}

// The real thing: the simulator's nodes on the loopback of a private
// namespace, our nodes read over the job port, the ArtPoll through a second
// socket as the tool's Art-Net port.
class RefreshJobOnTheSimulator : public testing::SimulatedRig {
 protected:
  RefreshJobOnTheSimulator() : SimulatedRig(29984, 26484) {}
  void SetUp() override {
    SimulatedRig::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(artNetEndpoint_.OpenShared(26485) && artNetEndpoint_.IsBound());
  }
  RefreshResult Refresh() {
    RefreshSettings settings;
    settings.read = Read();
    settings.wait = milliseconds(300);
    settings.artNetNodePort = nodePort_;
    RefreshJob job(engine_, &artNetPort_, settings, {});
    RunRefreshJob(engine_, job, &artNetPort_);
    return job.TakeResult();
  }

  UdpEndpoint artNetEndpoint_;
  UdpDatagramPort artNetPort_{artNetEndpoint_};
};

TEST_F(RefreshJobOnTheSimulator, OneRefreshReadsOurNodesAndFindsTheOthersBesideThem) {
  struct Case {
    const char* rig;
    int ours, artNet;
    std::map<int, Ipv4> addresses;  // node index -> an address of its own
    int read;                       // our nodes read: one per address
    int zoriduDevices, artNetDevices;
    std::vector<std::string> clashLines;  // "{i}" stands for node i's MAC
  };
  const Case cases[] = {
      {"ours beside other makers' nodes", 2, 2, {}, 2, 2, 2, {}},
      {"ours and another maker's node on one address",
       1,
       1,
       {{1, kOurs}},
       1,
       1,
       1,
       {"127.0.0.2 answers as {0} (Zoridu node) and {1} (Art-Net node): give each device an "
        "address of its own"}},
      {"two of ours on one address",
       3,
       0,
       {{1, 0x7F000005}, {2, 0x7F000005}},
       2,
       3,
       0,
       {"127.0.0.5 answers as {1} (Zoridu node) and {2} (Zoridu node): give each device an "
        "address of its own"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rig);
    sim::SimulatorOptions options;
    options.nodeCount = c.ours;
    options.artNetNodeCount = c.artNet;
    options.nodeAddresses = c.addresses;
    StartSimulator(options);
    const RefreshResult found = Refresh();

    std::vector<std::pair<Mac, Ipv4>> read;
    for (const NodeRecord& node : found.ours.nodes) {
      // A node alone on its address answers its read; on a shared one the
      // other device may take the read's frames.
      if (found.inventory.At(node.address).size() == 1) {
        EXPECT_TRUE(node.Answered()) << MacText(node.mac);
      }
      read.emplace_back(node.mac, node.address);
    }
    EXPECT_EQ(static_cast<int>(read.size()), c.read);
    const auto ofKind = [&](DeviceKind kind) {
      return std::count_if(found.inventory.devices().begin(), found.inventory.devices().end(),
                           [kind](const Device& d) { return d.kind == kind; });
    };
    EXPECT_EQ(ofKind(DeviceKind::kZoridu), c.zoriduDevices);
    EXPECT_EQ(ofKind(DeviceKind::kArtNet), c.artNetDevices);
    // Every simulated node is a device of its own kind.
    for (int i = 0; i < simulator_->NodeCount(); ++i) {
      const sim::SimNode node = simulator_->NodeSnapshot(i);
      const DeviceKind kind = node.artNet ? DeviceKind::kArtNet : DeviceKind::kZoridu;
      EXPECT_NE(found.inventory.Find(kind, node.mac, node.address), nullptr) << "node " << i;
    }
    std::vector<std::string> expected;
    for (std::string line : c.clashLines) {
      for (int i = 0; i < simulator_->NodeCount(); ++i) {
        const std::string mark = "{" + std::to_string(i) + "}";
        for (auto at = line.find(mark); at != std::string::npos; at = line.find(mark)) {
          line.replace(at, mark.size(), MacText(simulator_->NodeSnapshot(i).mac));
        }
      }
      expected.push_back(line);
    }
    EXPECT_EQ(found.inventory.ClashLines(), expected);
    simulator_->Stop();
    simulator_.reset();
  }
}

}  // namespace
}  // namespace varnok::rig
