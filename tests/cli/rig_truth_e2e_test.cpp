// varnok-cli on an untidy rig, as a real program against the simulated
// nodes: an address another node holds, a node that refuses or ignores its
// new address, a device answering for another at the read-back, two devices
// with one MAC, a restore that swaps two nodes' addresses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/rig_fixture.h"
#include "common/text_format.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/job_frame.h"
#include "support/srec_image_file.h"

namespace varnok::cli {
namespace {

using nlohmann::json;
using testing::CliRun;

// Runs the command-line tool as a separate process against simulated nodes on loopback addresses,
// then checks its exit status, its printed text and what the nodes hold afterwards. A test starts
// its nodes first, with faults where needed, and then issues one or more commands. Where a device
// must contradict the nodes, a small responder thread or a second simulator joins them on another
// loopback address and the same node port. Some tests take a backup before disturbing the rig, and
// the later restore reads that file from the fixture's folder.
constexpr std::uint16_t kToolPort = 29996;
constexpr std::uint16_t kNodePort = 26451;

// Upper-case hex with colons is the spelling the tool prints and uses as JSON keys, so one string
// serves as command argument, search text and key.
std::string MacOf(const sim::SimNode& node) {
  const auto& m = node.mac;
  return Format("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// A device that answers settings requests at `address` as another MAC, and
// nothing else: discovery does not see it.
class SettingsImpostor {
 public:
  explicit SettingsImpostor(Ipv4 address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(address);
    at.sin_port = htons(kNodePort);
    // The socket is bound before the thread starts, so a request that arrives before the first
    // poll waits in the socket instead of being lost.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  // The thread must be joined before the descriptor is closed, or it could poll a closed
  // descriptor or one reused by another socket.
  ~SettingsImpostor() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  static constexpr Mac kMac = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x77};

 private:
  void Serve() {
    while (!stop_) {
      pollfd fd{fd_, POLLIN, 0};
      // The 50 ms limit bounds how long the destructor waits, since the stop flag is read only
      // between polls.
      if (::poll(&fd, 1, 50) <= 0) continue;
      std::uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      // The third byte tells the kind of frame. A failed receive gives -1 and is dropped by the
      // same length test as a short frame.
      if (n < 3 || buffer[2] != job::kSettingsRequest) continue;
      SettingsReply reply;
      reply.mac = kMac;
      const Bytes bytes = BuildSettingsReply(reply, false);
      ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RigTruth : public testing::RigTest {
 protected:
  RigTruth() : RigTest(kToolPort, kNodePort, "varnok-truth-") {}

  void StartNodes(int count, std::map<int, sim::FaultOptions> faults = {}) {
    sim::SimulatorOptions options;
    options.nodeCount = count;
    options.nodeFaults = std::move(faults);
    StartSimulator(options);
  }
  // A second device with node 0's MAC, at 127.0.0.20.
  void StartClone() {
    sim::SimulatorOptions options;
    options.nodeCount = 1;
    // The last octet 0x14 is 20, away from the first simulator's nodes, so only the MAC collides
    // and not the address.
    options.baseAddress = 0x7F000014u;
    options.port = kNodePort;
    clone_ = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(clone_->Open(&error)) << error;
    clone_->Start();
  }
  void TearDown() override {
    // Tests that never call StartClone leave this pointer null.
    if (clone_) clone_->Stop();
    clone_.reset();
    RigTest::TearDown();
  }
  CliRun Cli(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--quiet");
    return RunCli(arguments);
  }
  std::string PathOf(const std::string& name) { return (folder_ / name).string(); }

  std::unique_ptr<sim::Simulator> clone_;
};

TEST_F(RigTruth, ANewAddressAnotherNodeAnswersAtIsRefusedBeforeAnythingIsSent) {
  StartNodes(2);
  // The node is named once by address and once by MAC, and both ways must meet the same refusal.
  for (const std::string& node : {std::string("127.0.0.2"), MacOf(Node(0))}) {
    const CliRun run = Cli({"set", node, "--ip", "127.0.0.3", "--wait", "300"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("127.0.0.3 is taken by " + MacOf(Node(1))), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Node(0).address, 0x7F000002u);
  EXPECT_EQ(Node(1).address, 0x7F000003u);
}

TEST_F(RigTruth, ARefusedNewAddressIsRefused) {
  sim::FaultOptions refuse;
  refuse.refuseNewAddress = true;
  StartNodes(1, {{0, refuse}});
  const CliRun run = Cli({"set", "127.0.0.2", "--ip", "127.0.0.50", "--wait", "300"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ip: refused"), std::string::npos) << run.err;
  EXPECT_EQ(Node(0).address, 0x7F000002u);
}

TEST_F(RigTruth, AReadBackFromAnotherDeviceIsNotTheNode) {
  sim::FaultOptions stay;
  stay.acknowledgeNewAddressAndStay = true;
  StartNodes(1, {{0, stay}});
  // The node acknowledges the move but stays where it was, so the read-back at the new address
  // reaches this device. Being silent to discovery, it cannot be noticed as the address's holder
  // beforehand.
  SettingsImpostor impostor(0x7F000032u);  // 127.0.0.50, silent to discovery
  const CliRun run = Cli({"set", MacOf(Node(0)), "--ip", "127.0.0.50", "--wait", "300"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("127.0.0.50 answers as 00:50:C2:00:00:77, not as " + MacOf(Node(0))),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find(" ok"), std::string::npos) << run.out;
}

TEST_F(RigTruth, TwoDevicesWithOneMacAreNeitherBackedUpNorRestoredNorFlashed) {
  StartNodes(2);
  // The backup is taken while each MAC is still unique, so the file itself is in order and the
  // later restore is stopped by the duplicate found on the network.
  ASSERT_EQ(Cli({"backup", "-o", PathOf("rig.json"), "--wait", "300"}).status, 0);
  StartClone();
  const std::string mac = MacOf(Node(0));

  const CliRun discover = Cli({"discover", "--wait", "300"});
  EXPECT_EQ(discover.status, 1);
  const std::size_t line = discover.err.find(mac + " answers from ");
  ASSERT_NE(line, std::string::npos) << discover.err;
  // Only the warning's own line is searched, so an address printed elsewhere in the error text
  // cannot satisfy the checks.
  const std::string warning = discover.err.substr(line, discover.err.find('\n', line) - line);
  EXPECT_NE(warning.find("127.0.0.2"), std::string::npos) << warning;
  EXPECT_NE(warning.find("127.0.0.20"), std::string::npos) << warning;
  EXPECT_NE(discover.out.find(mac), std::string::npos) << "the table still shows what answered";

  const CliRun backup = Cli({"backup", "--wait", "300"});
  EXPECT_EQ(backup.status, 1);
  // With exceptions turned off, unparsable output gives a discarded value, which the object check
  // below reports together with the raw text.
  const json document = json::parse(backup.out, nullptr, false);
  ASSERT_TRUE(document.is_object()) << backup.out;
  EXPECT_FALSE(document["nodes"].contains(mac));
  // Status 1 does not mean an empty backup: the node with a unique MAC is still saved.
  EXPECT_TRUE(document["nodes"].contains(MacOf(Node(1))));

  const CliRun restore = Cli({"restore", PathOf("rig.json"), "--wait", "300"});
  EXPECT_EQ(restore.status, 1);
  EXPECT_NE(restore.err.find("two devices share one MAC; neither was changed"), std::string::npos)
      << restore.err;

  const std::string image = PathOf("firmware.srec");
  driving::WriteSrecImage(image, std::vector<std::uint8_t>(512, 0x5A));
  const CliRun upgrade = Cli({"upgrade", image, mac, "--yes", "--wait", "300"});
  EXPECT_EQ(upgrade.status, 1);
  EXPECT_NE(upgrade.err.find("two devices share one MAC; nothing was flashed"), std::string::npos)
      << upgrade.err;
  EXPECT_FALSE(Node(0).inBootloader);
  // The clone lives in its own simulator, so Node(0) says nothing about it and it has to be
  // checked separately.
  EXPECT_FALSE(clone_->NodeSnapshot(0).inBootloader);
}

TEST_F(RigTruth, ARestoreThatSwapsTwoAddressesIsRefusedNamingBoth) {
  StartNodes(2);
  ASSERT_EQ(Cli({"backup", "-o", PathOf("rig.json"), "--wait", "300"}).status, 0);
  const std::string first = MacOf(Node(0)), second = MacOf(Node(1));
  ASSERT_EQ(Cli({"set", first, "--ip", "127.0.0.30", "--wait", "300"}).status, 0);
  ASSERT_EQ(Cli({"set", second, "--ip", "127.0.0.2", "--wait", "300"}).status, 0);
  ASSERT_EQ(Cli({"set", first, "--ip", "127.0.0.3", "--wait", "300"}).status, 0);

  const CliRun run = Cli({"restore", PathOf("rig.json"), "--wait", "300"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(first + ": 127.0.0.2 is taken by " + second +
                         ", which the file moves to 127.0.0.3"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(second + ": 127.0.0.3 is taken by " + first), std::string::npos)
      << run.err;
  // These are the swapped addresses from before the restore, so neither node was moved.
  EXPECT_EQ(Node(0).address, 0x7F000003u);
  EXPECT_EQ(Node(1).address, 0x7F000002u);
}

TEST_F(RigTruth, AnInterruptedRestoreSendsNothingMoreAndSaysWhatChanged) {
  sim::FaultOptions slow;
  // The slow replies leave a gap after the netmask is applied in which the signal can arrive
  // before the remaining fields are sent.
  slow.replyDelayMs = 100;
  StartNodes(1, {{0, slow}});
  ASSERT_EQ(Cli({"backup", "-o", PathOf("rig.json"), "--wait", "300"}).status, 0);
  const sim::SimNode original = Node(0);
  ASSERT_EQ(Cli({"set", "127.0.0.2", "--netmask", "255.255.0.0", "--server", "10.0.0.1",
                 "--universe", "9"})
                .status,
            0);
  std::thread interrupter;
  const CliRun run =
      RunCli({"--quiet", "restore", PathOf("rig.json"), "--wait", "300"}, [&](pid_t child) {
        // The wait runs on its own thread so that this callback can return while the tool is
        // working.
        interrupter = std::thread([this, child, &original] {
          simulator_->WaitUntil(
              [&](std::span<const sim::SimNode> nodes) {
                // The netmask returning to its backed-up value shows that the restore has made its
                // first change.
                return nodes[0].netmask == original.netmask;
              },
              std::chrono::seconds(20));
          ::kill(child, SIGINT);
        });
      });
  // Destroying a thread that is still joinable would end the whole test program.
  interrupter.join();

  // 130 is 128 plus 2, the number of SIGINT.
  EXPECT_EQ(run.status, 130) << run.out << run.err;
  EXPECT_NE(run.out.find(MacOf(original) + ": changed: netmask"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("not changed: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("universe"), std::string::npos) << "named as not changed: " << run.out;
  // 9 is the value set after the backup, so the restore never reached this field.
  EXPECT_EQ(Node(0).universe, 9) << "nothing more was sent";
}

}  // namespace
}  // namespace varnok::cli
