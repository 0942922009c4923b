// varnok-cli upgrade run as a real program against the simulated nodes,
// inside a private network namespace, on ports of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "cli/rig_fixture.h"
#include "common/text_format.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/job_frame.h"
#include "sim/loopback_only.h"
#include "sim/simulator.h"
#include "support/srec_image_file.h"
#include "support/srec_writer.h"

namespace varnok::cli {
namespace {

using nlohmann::json;
using testing::CliRun;

// Drives whole firmware uploads through the command-line tool, run as a child process, and
// compares its report and exit status with the flash and state of the simulated nodes. A test sets
// node faults, starts the simulator, writes an image into the fixture's folder and runs the
// upgrade; the report is then matched to nodes by MAC. Uploads advance in blocks of 1024 bytes,
// and many expected numbers follow from that. Other tests interrupt the tool, feed it unusable
// files, or replace the simulator with a responder that claims two identities.
constexpr std::uint16_t kToolPort = 29997;
constexpr std::uint16_t kNodePort = 26452;

// The result must match the report's "mac" text exactly, because it is used to look up rows.
std::string MacOf(const sim::SimNode& node) {
  const auto& m = node.mac;
  return Format("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

std::vector<std::uint8_t> RandomImage(std::size_t size) {
  // The fixed seed gives the same bytes for the same size on every run, so a failure can be
  // repeated. The size must be at least 1, since the last byte is overwritten below.
  std::mt19937 random(7);
  std::vector<std::uint8_t> image(size);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
  image.back() = 0x5A;  // the image ends at its last byte, not earlier
  return image;
}

class UpgradeEndToEnd : public testing::RigTest {
 protected:
  UpgradeEndToEnd() : RigTest(kToolPort, kNodePort, "varnok-upgrade-") {}

  // Every call writes to the same file name, so a second image in one test replaces the first.
  std::string ImageFile(const std::vector<std::uint8_t>& image) {
    const std::string path = (folder_ / "firmware.srec").string();
    driving::WriteSrecImage(path, image);
    return path;
  }
  CliRun Cli(const std::vector<std::string>& arguments,
             const std::function<void(pid_t)>& started = {}) {
    // Nothing is added to the arguments here: a test that wants --quiet passes it itself. The
    // callback receives the child's process id, which the interrupt test needs to send its signal.
    return RunCli(arguments, started);
  }
  // The report's objects by MAC.
  static std::map<std::string, json> ByMac(const std::string& out) {
    // Unparsable output becomes a discarded value instead of an exception. That is not an array,
    // so the map stays empty and the caller's size check fails with the raw output shown.
    const json report = json::parse(out, nullptr, false);
    std::map<std::string, json> byMac;
    if (!report.is_array()) return byMac;
    for (const json& row : report) {
      // Rows without a text MAC are skipped, and a later row with the same MAC replaces the
      // earlier one.
      if (row["mac"].is_string()) byMac[row["mac"].get<std::string>()] = row;
    }
    return byMac;
  }
  void ExpectFlashed(int index, const std::vector<std::uint8_t>& image) {
    const sim::SimNode node = Node(index);
    SCOPED_TRACE(MacOf(node));
    // This check is fatal because the comparison below reads as many flash bytes as the image has.
    // Flash beyond the image is not compared.
    ASSERT_GE(node.flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), node.flash.begin()));
    EXPECT_TRUE(node.startCrcMatched);
    EXPECT_FALSE(node.inBootloader);
  }
};

TEST_F(UpgradeEndToEnd, TwentyNodesWithLossAreAllOkAndEveryFlashEqualsTheImage) {
  sim::SimulatorOptions options;
  options.nodeCount = 20;
  // One in twenty is lost, so the uploads succeed only if the tool tries again after a missing
  // answer.
  options.faults.dropShare = 0.05;
  StartSimulator(options);
  // 6244 bytes make six full blocks and a last one of 100, which covers an image that does not end
  // on a block boundary.
  const auto image = RandomImage(6 * 1024 + 100);

  const CliRun run =
      Cli({"--quiet", "upgrade", ImageFile(image), "--all", "--yes", "--json", "--wait", "400"});

  EXPECT_EQ(run.status, 0) << run.err;
  const auto rows = ByMac(run.out);
  ASSERT_EQ(rows.size(), 20u) << run.out;
  for (int i = 0; i < 20; ++i) {
    const sim::SimNode node = Node(i);
    // The lookup below throws on an absent key, so presence is asserted first to get a readable
    // failure.
    ASSERT_TRUE(rows.contains(MacOf(node))) << MacOf(node);
    const json& row = rows.at(MacOf(node));
    EXPECT_EQ(row["result"], "ok") << row;
    EXPECT_EQ(row["ip"], FormatIpv4(node.address));
    // The count is of image bytes, 6244 here, not of the 7168 bytes that seven full blocks would
    // hold.
    EXPECT_EQ(row["bytes"], image.size());
    EXPECT_EQ(row["bootloader"], "1.03");
    EXPECT_TRUE(row["seconds"].is_number());
    ExpectFlashed(i, image);
  }
}

TEST_F(UpgradeEndToEnd, EachFaultyNodeGetsItsOwnResultWhileTheOthersAreOk) {
  sim::SimulatorOptions options;
  options.nodeCount = 6;
  options.nodeFaults[0].neverEnterBootloader = true;
  // The key is the block's start address: 0x400 is 1024, the second block. A thousand failures
  // outlast the tool's retries, so the block never succeeds.
  options.nodeFaults[1].failBlockTimes[0x400] = 1000;
  options.nodeFaults[2].rejectImage = true;
  options.nodeFaults[3].vanishAfterBlocks = 3;
  StartSimulator(options);
  const auto image = RandomImage(8 * 1024);

  const CliRun run =
      Cli({"--quiet", "upgrade", ImageFile(image), MacOf(Node(0)), MacOf(Node(1)), "127.0.0.4",
           "127.0.0.5", MacOf(Node(4)), "127.0.0.7", "--yes", "--json", "--wait", "300"});

  EXPECT_EQ(run.status, 1) << run.err;
  auto rows = ByMac(run.out);
  ASSERT_EQ(rows.size(), 6u) << run.out;
  // Indexing inserts an empty entry for an unknown MAC, which is why the map is not const.
  const auto row = [&](int index) { return rows[MacOf(Node(index))]; };
  EXPECT_EQ(row(0)["result"], "timeout");
  // The bootloader version is null because this node never entered its bootloader, and for the
  // same reason no bytes were taken.
  EXPECT_EQ(row(0)["bootloader"], nullptr);
  EXPECT_EQ(row(0)["bytes"], 0);
  EXPECT_EQ(row(1)["result"], "flash-error");
  // The node acknowledged the first block and refused every try of the second:
  // what it took is reported, not the sector start a refusal sends it back to.
  EXPECT_EQ(row(1)["bytes"], 0x400);
  EXPECT_EQ(row(2)["result"], "rejected");
  // The rejection comes after the upload, so the full 8192 bytes are reported although the result
  // is a failure.
  EXPECT_EQ(row(2)["bytes"], image.size());
  EXPECT_EQ(row(3)["result"], "timeout");  // unplugged after its third block
  EXPECT_EQ(row(3)["bytes"], 3 * 1024);
  EXPECT_EQ(row(3)["bootloader"], "1.03");
  EXPECT_EQ(row(3)["firmware_after"], nullptr);
  for (int i : {4, 5}) {
    EXPECT_EQ(row(i)["result"], "ok") << row(i);
    EXPECT_EQ(row(i)["firmware_before"], "1.07");
    // The version is 1.07 before and after, so it cannot show that anything was written; the flash
    // comparison does that.
    EXPECT_EQ(row(i)["firmware_after"], "1.07");
    ExpectFlashed(i, image);
  }
  EXPECT_FALSE(Node(0).inBootloader);
  // A failed upload leaves the node in its bootloader, whereas node 0 above never left its
  // application.
  EXPECT_TRUE(Node(1).inBootloader);
}

// Ctrl-C, SIGTERM and SIGHUP give the same report; the exit status names the signal.
TEST_F(UpgradeEndToEnd, InterruptStopsAfterTheCurrentBlockAndNamesTheNodesLeftInTheBootloader) {
  // Each status is 128 plus the signal's number: 2 gives 130, 15 gives 143 and 1 gives 129.
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
    SCOPED_TRACE(signal);
    sim::SimulatorOptions options;
    options.nodeCount = 4;
    options.faults.replyDelayMs = 20;  // a node that takes its time over each block
    // Every pass starts the nodes anew, because the checks below need block counts that begin at
    // zero.
    StartSimulator(options);
    // This is 128 blocks. With 20 ms for each reply an upload takes at least about 2.5 seconds, so
    // the signal arrives well before the end.
    const auto image = RandomImage(128 * 1024);
    std::thread interrupter;

    // Two jobs for four nodes mean that two uploads are running and two nodes are still waiting
    // when the signal comes.
    const CliRun run = Cli(
        {"--quiet", "upgrade", ImageFile(image), "--all", "--yes", "--jobs", "2", "--wait", "300"},
        [&, signal = signal](pid_t child) {
          interrupter = std::thread([this, child, signal] {
            simulator_->WaitUntil(
                [](std::span<const sim::SimNode> nodes) {
                  // Waiting for two nodes with five blocks each ensures that both running uploads
                  // are under way, and it gives the lower bound checked further down.
                  return std::count_if(nodes.begin(), nodes.end(), [](const sim::SimNode& node) {
                           return node.blocksWritten >= 5;
                         }) >= 2;
                },
                std::chrono::seconds(20));
            ::kill(child, signal);
          });
        });
    interrupter.join();

    EXPECT_EQ(run.status, status) << run.err;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    int leftInBootloader = 0;
    for (int i = 0; i < 4; ++i) {
      const sim::SimNode node = Node(i);
      const std::string mac = MacOf(node);
      const auto line = run.out.find(mac);
      ASSERT_NE(line, std::string::npos) << run.out;
      const std::string result = run.out.substr(line, run.out.find('\n', line) - line);
      // The node's own state decides which report is expected: a started node must be called
      // interrupted, a waiting one not-started.
      if (node.inBootloader) {
        ++leftInBootloader;
        EXPECT_NE(result.find("interrupted"), std::string::npos) << result;
        EXPECT_NE(run.err.find(mac + " (" + FormatIpv4(node.address) + ")"), std::string::npos)
            << run.err;
        // Stopped after a block, not in the middle of the image's last steps.
        EXPECT_GE(node.blocksWritten, 5);
        // 128 blocks would be the whole image, so the upload really was cut off.
        EXPECT_LT(node.blocksWritten, 128);
      } else {
        EXPECT_NE(result.find("not-started"), std::string::npos) << result;
        // A node that was still waiting must not have been touched, and the interrupt must not let
        // its upload begin.
        EXPECT_EQ(node.blocksWritten, 0);
      }
    }
    // Exactly the two running jobs leave a node behind, which also proves that both branches above
    // were taken.
    EXPECT_EQ(leftInBootloader, 2);
    EXPECT_NE(run.err.find("run the upgrade on them again"), std::string::npos) << run.err;
  }
}

// A node that answers every block, slowly but within its time-out, is
// stopped at its deadline and named as left in its bootloader.
TEST_F(UpgradeEndToEnd, AnUploadPastItsDeadlineEndsAndNamesTheNode) {
  sim::SimulatorOptions options;
  options.nodeCount = 1;
  // 32 blocks at 150 ms take at least 4.8 seconds, far past the 2 second deadline, although no
  // single reply is late enough to time out.
  options.faults.replyDelayMs = 150;  // every block, well within its time-out
  StartSimulator(options);
  const auto image = RandomImage(32 * 1024);

  const CliRun run = Cli({"--quiet", "upgrade", ImageFile(image), "--all", "--yes", "--json",
                          "--deadline", "2", "--wait", "300"});

  EXPECT_EQ(run.status, 1) << run.err;
  const auto rows = ByMac(run.out);
  ASSERT_EQ(rows.size(), 1u) << run.out;
  const json& row = rows.at(MacOf(Node(0)));
  EXPECT_EQ(row["result"], "deadline") << run.out;
  // One second of slack is allowed for stopping, still well below the time the whole upload would
  // need.
  EXPECT_LT(row["seconds"].get<double>(), 3.0) << run.out;
  EXPECT_LT(row["bytes"].get<int>(), 32 * 1024) << run.out;
  EXPECT_TRUE(Node(0).inBootloader);
  EXPECT_NE(
      run.err.find("left in their bootloader, run the upgrade on them again: " + MacOf(Node(0))),
      std::string::npos)
      << run.err;
}

TEST_F(UpgradeEndToEnd, RefusalsBeforeAnythingIsSentGiveStatusTwo) {
  sim::SimulatorOptions options;
  options.nodeCount = 2;
  StartSimulator(options);
  const std::string good = ImageFile(RandomImage(2048));
  // The first record of a good file with its checksum changed.
  std::string record;
  std::getline(std::ifstream(good), record);
  // Replacing the last hex digit always changes the checksum yet leaves a well-formed record, so
  // the checksum is the only thing wrong.
  record.back() = record.back() == '0' ? '1' : '0';
  const std::string damaged = (folder_ / "damaged.srec").string();
  std::ofstream(damaged) << record << "\n";
  // A good file without its last two lines (the last data record and the end record).
  std::ifstream goodLines(good);
  std::vector<std::string> lines;
  for (std::string line; std::getline(goodLines, line);) lines.push_back(line);
  const std::string cut = (folder_ / "cut.srec").string();
  std::ofstream cutFile(cut);
  // Adding 2 to the index avoids subtracting from an unsigned size, which would wrap around for a
  // file of fewer than two lines.
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) cutFile << lines[i] << "\n";
  // This stream lives until the test ends, so it is closed here to put its lines on disk before
  // the tool reads them. The unnamed streams close at the end of their statement.
  cutFile.close();
  // Three data records counted, one of them lost.
  const std::vector<std::uint8_t> bytes(16, 0x42);
  const std::string miscounted = (folder_ / "miscounted.srec").string();
  // The count record is valid in itself: 03 + 00 + 03 is 06, whose complement is F9. Only the
  // count disagrees with the two data records written.
  std::ofstream(miscounted) << srec::S2(0, bytes) << "\n"
                            << srec::S2(16, bytes) << "\nS5030003F9\n";
  const std::string s3 = (folder_ / "firmware.srec3").string();
  // The count of 2 is right and an end record is present, so the record type is the only ground
  // left for refusing this file.
  std::ofstream(s3) << srec::DataRecord(3, 0, bytes) << "\n"
                    << srec::DataRecord(3, 16, bytes) << "\nS5030002FA\nS70500000000FA\n";
  // A FIFO nobody writes to.
  const std::string fifo = (folder_ / "pipe.srec").string();
  // Opening a FIFO for reading normally blocks until a writer appears, so a tool that opened it
  // without checking the file type would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"upgrade", good, "--all"}, "--yes is required"},
      {{"upgrade", good, "--yes"}, "name the nodes to flash, or --all"},
      {{"upgrade", good, "127.0.0.2", "--all", "--yes"}, "name the nodes to flash, or --all"},
      {{"upgrade", good, "255.255.255.255", "--yes"}, "neither the address of one node"},
      {{"upgrade", good, "127.0.0.2", "0.0.0.0", "--yes"}, "neither the address of one node"},
      {{"upgrade", (folder_ / "missing.srec").string(), "--all", "--yes"}, "Unable to read file."},
      {{"upgrade", damaged, "--all", "--yes"}, "SREC CRC Error."},
      {{"upgrade", fifo, "--all", "--yes"}, "It is not a regular file"},
      {{"upgrade", good, "--all", "--yes", "--jobs", "0"}, "--jobs"},
      {{"upgrade", cut, "--all", "--yes"},
       "ends without an end record (S7, S8 or S9) or a record count (S5, S6): it was cut short"},
      {{"upgrade", miscounted, "--all", "--yes"},
       "its record count (S5) says 3 data records but it holds 2: it was cut short"},
      {{"upgrade", s3, "--all", "--yes"},
       "holds only S3 records (32-bit addresses), which nodes do not load"},
  };
  for (const Case& c : cases) {
    // The trace reads the third argument, so every case needs at least three.
    SCOPED_TRACE(c.arguments[2]);
    const CliRun run = Cli(c.arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // The nodes were running and reachable, so a count of zero shows that not even a discovery
  // request went out.
  EXPECT_EQ(simulator_->Counts().received, 0);
}

TEST_F(UpgradeEndToEnd, FilesFromObjcopyAndSrecCatFlash) {
  sim::SimulatorOptions options;
  options.nodeCount = 2;
  StartSimulator(options);
  const auto image = RandomImage(3000);
  const std::string binary = (folder_ / "image.bin").string();
  // The unnamed stream is flushed and closed at the end of this statement, before the converters
  // read the file.
  std::ofstream(binary, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  // objcopy ends its file with an end record; srec_cat, given no start
  // address, with a record count only.
  const std::string objcopy = (folder_ / "objcopy.srec").string();
  const std::string srecCat = (folder_ / "srec_cat.srec").string();
  // Both converters must be installed where the test runs; a missing one gives a nonzero status
  // and fails the test here.
  ASSERT_EQ(std::system(("objcopy -I binary -O srec " + binary + " " + objcopy).c_str()), 0);
  ASSERT_EQ(std::system(("srec_cat " + binary + " -binary -o " + srecCat).c_str()), 0);
  // Each file goes to a different node, so the second check cannot pass on flash left by the first
  // upload.
  for (const auto& [file, node] : {std::pair{objcopy, 0}, std::pair{srecCat, 1}}) {
    SCOPED_TRACE(file);
    const CliRun run =
        Cli({"--quiet", "upgrade", file, MacOf(Node(node)), "--yes", "--wait", "300"});
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectFlashed(node, image);
  }
}

TEST_F(UpgradeEndToEnd, ANodeThatAnswersEveryTryOfABlockWithAnErrorIsAFlashError) {
  sim::SimulatorOptions options;
  options.nodeCount = 1;
  // The first block of the first sector: six error replies, fewer than ten.
  options.nodeFaults[0].failBlockTimes[0] = 1000;
  StartSimulator(options);
  const CliRun run = Cli({"--quiet", "upgrade", ImageFile(RandomImage(2048)), "127.0.0.2", "--yes",
                          "--json", "--wait", "300"});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto rows = ByMac(run.out);
  ASSERT_EQ(rows.size(), 1u) << run.out;
  // Error replies are told apart from silence: a node that keeps answering is a flash-error, not a
  // timeout.
  EXPECT_EQ(rows.begin()->second["result"], "flash-error") << run.out;
  EXPECT_EQ(rows.begin()->second["bytes"], 0) << "no block was acknowledged";
}

// A host that answers discovery as two different nodes from one address.
class TwoNodesOnOneAddress {
 public:
  // The socket on all addresses hears broadcast discovery, while the one bound to the single
  // address makes replies come from there. Frames sent straight to that address arrive on the
  // second socket, so both are polled.
  TwoNodesOnOneAddress(Ipv4 address, std::uint16_t port) {
    listen_ = Bound(0, port);
    answer_ = Bound(address, port);
    thread_ = std::thread([this, address] { Serve(address); });
  }
  // The thread uses both descriptors until it is joined, so they are closed only afterwards.
  ~TwoNodesOnOneAddress() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
    ::close(answer_);
  }
  int bootFrames() const { return bootFrames_; }

 private:
  static int Bound(Ipv4 address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Both sockets use one port, and without address reuse the second bind would fail.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(address);
    at.sin_port = htons(port);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    return fd;
  }
  void Serve(Ipv4 address) {
    while (!stop_) {
      pollfd fds[2] = {{listen_, POLLIN, 0}, {answer_, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      for (const pollfd& fd : fds) {
        // Only one socket may be ready, and receiving on the other would block the thread and
        // delay the stop.
        if (fd.revents == 0) continue;
        std::uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd.fd, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 3) continue;
        // Boot commands are counted but never answered, so the test can tell whether the tool
        // tried to flash this host.
        if (buffer[2] == job::kBootCommand) ++bootFrames_;
        if (buffer[2] != job::kDiscoverRequest) continue;
        // One request gets two replies that differ only in the last MAC byte, 01 and 02, both sent
        // from the same address.
        for (std::uint8_t last : {0x01, 0x02}) {
          const Bytes reply = BuildDiscoverReply({{0x00, 0x50, 0xC2, 0x00, 0x00, last}, address});
          ::sendto(answer_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   sizeof from);
        }
      }
    }
  }

  int listen_ = -1, answer_ = -1;
  std::atomic<bool> stop_{false};
  // The test reads this while the serving thread may still be adding to it, hence the atomic.
  std::atomic<int> bootFrames_{0};
  std::thread thread_;
};

TEST_F(UpgradeEndToEnd, TwoNodesAnsweringFromOneAddressAreRefusedByName) {
  const std::string image = ImageFile(RandomImage(2048));
  TwoNodesOnOneAddress impostor(0x7F000009u, kNodePort);

  const CliRun run = Cli({"upgrade", image, "--all", "--yes", "--wait", "300"});

  // Status 1 and not 2, because the conflict shows only in the answers to discovery, after
  // something has been sent.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("127.0.0.9 answers as 00:50:C2:00:00:01 and as 00:50:C2:00:00:02"),
            std::string::npos)
      << run.err;
  // Even with --all and --yes no boot command may reach an address whose identity is in doubt.
  EXPECT_EQ(impostor.bootFrames(), 0);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace varnok::cli
