// One node's upload as varnok-cli and the rig window see it: its phase,
// bytes and result kept from the machine's events, its seconds from the
// clock it is given. The node's answers are fed in by hand; time moves only
// when the test moves it.
#include "rig/zoridu/node_upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "firmware/boot_frames.h"
#include "rig/zoridu/upload_fleet.h"
#include "support/fake_network.h"

namespace varnok::rig {
namespace {

using std::chrono::milliseconds;
using testing::FakeClock;
using testing::FakePort;

constexpr Ipv4 kNode = 0x7F000002u;
constexpr std::uint16_t kNodePort = 6454;
// The second block is short on purpose: a full count is then 1028 and not 2048, so bytes counted
// by whole blocks would show.
constexpr std::int32_t kLength = 1028;  // a block of 1024 bytes, then one of 4
constexpr std::uint16_t kVersion = 0x0103;

Bytes Hello() { return BuildBootReply(boot::kBootRequest, kVersion, 0); }
Bytes Ack(std::uint32_t address) { return BuildBootReply(boot::kProgramBlock, kVersion, address); }
Bytes Started() { return BuildBootReply(boot::kStartProgram, kVersion, 0); }
// The same reply serves two cases: while blocks are being written it makes the upload go back, and
// after the last block is acknowledged it ends the upload as rejected.
const Bytes kErrorReply = {0, 1, 0x99};
const Bytes kTick = {};  // in a script: 100 ms pass

// The buffer has its full size, with 0xFF after the 1028 bytes of 0x11; length, not the buffer's
// size, says how much is to be sent.
FirmwareImage TestImage() {
  FirmwareImage image;
  image.bytes.assign(FirmwareImage::kSize, 0xFF);
  for (std::int32_t i = 0; i < kLength; ++i) image.bytes[static_cast<std::size_t>(i)] = 0x11;
  image.length = kLength;
  return image;
}

// One row of the table. The version stays 0 where the script holds no Hello(), since nothing else
// brings it.
struct RunCase {
  const char* name;
  std::vector<Bytes> script;  // the node's answers, and ticks
  UpgradeResult result;
  std::int32_t bytes;  // what the node holds at the end
  std::uint16_t bootloader;
};
// googletest finds this by the argument's type, so it has to stay in the namespace of RunCase;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// Joins two scripts in order: Ticks(3) plus four answers gives seven steps. The left side is taken
// by value, so the caller's vector is not changed.
std::vector<Bytes> operator+(std::vector<Bytes> a, const std::vector<Bytes>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Each element is a default Bytes, thus empty, and the run below reads an empty step as a tick.
std::vector<Bytes> Ticks(int count) { return std::vector<Bytes>(static_cast<std::size_t>(count)); }

// upload_ is built from the three members above it, and members are built in the order they are
// declared, so it has to stay last.
class NodeUploadRun : public ::testing::TestWithParam<RunCase> {
 protected:
  FirmwareImage image_ = TestImage();
  FakePort port_;
  FakeClock clock_;
  NodeUpload upload_{image_, port_, clock_, kNode, kNodePort};
};

TEST_P(NodeUploadRun, EndsWithTheResultBytesAndTimeItsEventsAndClockGive) {
  const auto start = clock_.now;
  upload_.Start();
  for (const Bytes& step : GetParam().script) {
    // Only empty steps cost time, and the clock moves before Tick() so that the upload sees the
    // new time. Seconds() is compared with the whole script, so a script must end on the step that
    // ends the upload: the 80 ticks of SilentBootloader mean a timeout at 8.0 s, not earlier.
    if (step.empty()) {
      clock_.now += milliseconds(100);
      upload_.Tick();
    } else {
      upload_.HandleDatagram(step);
    }
  }
  ASSERT_TRUE(upload_.Finished());
  EXPECT_EQ(upload_.result(), GetParam().result);
  EXPECT_EQ(upload_.BytesDone(), GetParam().bytes);
  EXPECT_EQ(upload_.BootloaderVersion(), GetParam().bootloader);
  EXPECT_EQ(upload_.state(), UploadState::kIdle);
  const double seconds = std::chrono::duration<double>(clock_.now - start).count();
  EXPECT_DOUBLE_EQ(upload_.Seconds(), seconds);
  clock_.now += milliseconds(5000);
  EXPECT_DOUBLE_EQ(upload_.Seconds(), seconds) << "the time stops at the end";
}

// The lambda turns each name into part of a test name, so names must be unique and made of letters
// and digits. std::vector(10, kErrorReply) needs its round brackets to mean ten copies.
INSTANTIATE_TEST_SUITE_P(
    Results, NodeUploadRun,
    ::testing::Values(RunCase{"Ok", Ticks(3) + std::vector{Hello(), Ack(0), Ack(0x400), Started()},
                              UpgradeResult::kOk, kLength, kVersion},
                      RunCase{"SilentBootloader", Ticks(80), UpgradeResult::kTimeout, 0, 0},
                      // Ten error replies rewind to 0; the node still holds the first block.
                      RunCase{
                          "FlashError",
                          std::vector{Hello(), Ack(0)} + std::vector(10, kErrorReply) + Ticks(5),
                          UpgradeResult::kFlashError, 0x400, kVersion},
                      RunCase{"Rejected", std::vector{Hello(), Ack(0), Ack(0x400), kErrorReply},
                              UpgradeResult::kRejected, kLength, kVersion}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeUploadTest, ThePhaseAndBytesFollowTheMachine) {
  const FirmwareImage image = TestImage();
  FakePort port;
  FakeClock clock;
  NodeUpload upload(image, port, clock, kNode, kNodePort);
  upload.Start();
  EXPECT_EQ(upload.state(), UploadState::kWaitBootloader);
  EXPECT_EQ(upload.BytesDone(), 0);
  upload.HandleDatagram(Hello());
  EXPECT_EQ(upload.state(), UploadState::kProgramming);
  upload.HandleDatagram(Ack(0));
  EXPECT_EQ(upload.BytesDone(), 0x400);
  // While the upload runs, the count falls from 0x400 to 0 with the rewind. Once it has failed for
  // good, the count is what the node holds, as the FlashError case above shows.
  upload.HandleDatagram(kErrorReply);
  EXPECT_EQ(upload.BytesDone(), 0) << "the sector goes again from its start";
  upload.HandleDatagram(Ack(0));
  upload.HandleDatagram(Ack(0x400));
  EXPECT_EQ(upload.state(), UploadState::kStarting);
  EXPECT_EQ(upload.BytesDone(), kLength);
  // All bytes are acknowledged, yet the upload waits for the node's answer to the start request.
  EXPECT_FALSE(upload.Finished());
}

class SilentNodes final : public FleetObserver {
 public:
  void Step(const std::string&, const NodeUpload&) override {}
  void Redraw(const std::vector<std::pair<std::string, const NodeUpload*>>&) override {}
  void Ended(const std::string&, const NodeUpload&) override { ++ended; }
  void Stopping() override {}
  int ended = 0;
};

// The deadline is kept on the engine's clock, whatever drives it.
TEST(UploadFleetTest, AnUploadEndsAtItsDeadlineOnTheEnginesClock) {
  const FirmwareImage image = TestImage();
  FakePort port;
  FakeClock clock;
  Engine engine(port, clock, EngineOptions{});
  SilentNodes observer;
  UploadFleet fleet(engine, port, image, kNodePort, 1, std::chrono::seconds(2), observer);
  fleet.Add("node", kNode);
  fleet.Start();
  // The two steps lie on either side of the 2 s deadline: 1.9 s, then 2.1 s.
  testing::Advance(engine, clock, port, milliseconds(1900));
  EXPECT_EQ(observer.ended, 0);
  testing::Advance(engine, clock, port, milliseconds(200));
  ASSERT_EQ(observer.ended, 1);
  fleet.Finish();
  const NodeUpload& upload = *fleet.Nodes().front().upload;
  EXPECT_EQ(upload.result(), UpgradeResult::kDeadline);
  // The clock already stands at 2.1 s; the upload's time was stopped at the deadline itself.
  EXPECT_DOUBLE_EQ(upload.Seconds(), 2.0);
}

}  // namespace
}  // namespace varnok::rig
