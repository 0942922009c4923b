// The upgrade job: the image read once, and every node flashed from it
// against simulated nodes, one of them refusing.
#include "rig/zoridu/upgrade_job.h"

#include <gtest/gtest.h>

#include <random>

#include "rig/simulated_rig.h"
#include "support/srec_image_file.h"

namespace varnok::rig {
namespace {

// Records what the fleet says, as a window's table or a terminal would.
struct RecordingObserver final : FleetObserver {
  void Step(const std::string&, const NodeUpload&) override { ++steps; }
  void Redraw(const std::vector<std::pair<std::string, const NodeUpload*>>&) override {}
  void Ended(const std::string& name, const NodeUpload&) override { ended.push_back(name); }
  void Stopping() override { ++stopping; }
  int steps = 0;
  std::vector<std::string> ended;
  int stopping = 0;
};

// The fixed seed makes the same bytes on each run, so a failure can be repeated; the cast keeps
// the low eight bits of each draw.
std::vector<std::uint8_t> RandomImage(std::size_t size) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> image(size);
  for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random());
  return image;
}

class UpgradeJobTest : public testing::SimulatedRig {
 protected:
  UpgradeJobTest() : SimulatedRig(29983, 26483) {}

  // Writes the bytes out as an SREC file and reads them back through LoadUpgradeImage, so the job
  // gets its image the way a real file would give it. The check is an EXPECT because an ASSERT
  // cannot leave a function that returns a value. The caller owns the image and hands it on to the
  // job.
  std::unique_ptr<FirmwareImage> Image(const std::vector<std::uint8_t>& bytes) {
    const std::string file = PathOf("firmware.srec");
    driving::WriteSrecImage(file, bytes);
    std::string error;
    auto image = LoadUpgradeImage(file, &error);
    EXPECT_TRUE(image) << error;
    return image;
  }
  static std::string NameOf(int index) { return "node " + std::to_string(index); }
  static Ipv4 AddressOf(int index) { return 0x7F000002u + static_cast<Ipv4>(index); }

  RecordingObserver observer_;
};

TEST_F(UpgradeJobTest, FlashesEveryNodeFromOneImageAndCountsEachResult) {
  sim::FaultOptions rejecting;
  rejecting.rejectImage = true;
  sim::SimulatorOptions options;
  options.nodeCount = 3;
  // Only index 1 refuses, so the counts below must come to two ok and one rejected, and Run()
  // reports false for the whole fleet.
  options.nodeFaults = {{1, rejecting}};
  StartSimulator(options);
  const std::vector<std::uint8_t> bytes = RandomImage(3000);
  UpgradeJob job(engine_, port_, Image(bytes),
                 UpgradeSettings{nodePort_, 8, std::chrono::seconds(60)}, observer_);
  ASSERT_EQ(job.image().length, 3000);
  for (int i = 0; i < 3; ++i) job.fleet().Add(NameOf(i), AddressOf(i));
  EXPECT_FALSE(job.fleet().Run());

  EXPECT_EQ(job.Counts(), (std::map<std::string, int>{{"ok", 2}, {"rejected", 1}}));
  const std::vector<NodeUpgrade> results = job.Results();
  ASSERT_EQ(results.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const NodeUpgrade& node = results[static_cast<std::size_t>(i)];
    EXPECT_EQ(node.name, NameOf(i));
    EXPECT_EQ(node.address, AddressOf(i));
    EXPECT_TRUE(node.started);
    EXPECT_NE(node.bootloader, 0) << "every bootloader answered";
    EXPECT_EQ(node.bytes, 3000);
    EXPECT_EQ(node.InBootloader(), i == 1) << "the node that refused the image waits there";
    const sim::SimNode flashed = simulator_->NodeSnapshot(i);
    ASSERT_GE(flashed.flash.size(), bytes.size());
    // Holds for the refusing node too: it takes the blocks and turns the image down only when told
    // to start it. The size check above keeps std::equal within the flash.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), flashed.flash.begin()));
  }
  EXPECT_EQ(observer_.ended.size(), 3u);
}

TEST_F(UpgradeJobTest, AnInterruptBeforeTheirTurnLeavesNodesNotStarted) {
  sim::SimulatorOptions options;
  options.nodeCount = 2;
  StartSimulator(options);
  UpgradeJob job(engine_, port_, Image(RandomImage(2000)),
                 UpgradeSettings{nodePort_, 1, std::chrono::seconds(60)}, observer_);
  for (int i = 0; i < 2; ++i) job.fleet().Add(NameOf(i), AddressOf(i));
  // Start, the wait and Finish are called singly, where Run() would go through to the end, so that
  // the interrupt lands after the first node has begun and before the second has its turn.
  job.fleet().Start();
  job.fleet().Interrupt(1);
  engine_.RunUntilIdleOr([&] { return job.fleet().Done(); });
  job.fleet().Finish();

  const std::vector<NodeUpgrade> results = job.Results();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].started);
  EXPECT_FALSE(results[1].started);
  EXPECT_EQ(results[1].result, UpgradeResult::kNotStarted);
  EXPECT_FALSE(results[1].InBootloader());
  EXPECT_EQ(job.Counts()["not-started"], 1);
  EXPECT_EQ(observer_.stopping, 1);
  // The simulated flash gets its size when a node is first flashed, so an empty one shows that the
  // node was neither erased nor written.
  EXPECT_TRUE(simulator_->NodeSnapshot(1).flash.empty());
}

// Files no node may be flashed from, each refused with a reason.
TEST(UpgradeImage, AFileThatCannotBeFlashedWholeIsRefusedWithItsReason) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("varnok-upgrade-image-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // One data record of four bytes at address 0 and no end record, which is all that is wrong with
  // cut.srec: the same text with an end record loads as whole.srec further down.
  const std::string data = srec::S2(0, {1, 2, 3, 4}) + "\n";
  struct Case {
    const char* name;
    std::string text;
    const char* reason;  // part of the reason given
  };
  const Case cases[] = {
      {"cut.srec", data, "end"},
      {"s3.srec", srec::DataRecord(3, 0, std::vector<std::uint8_t>{1, 2}) + "\nS70500000000FA\n",
       "S3"},
      {"empty.srec", "S804000000FB\n", "no data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream((folder / c.name).string()) << c.text;
    std::string error;
    EXPECT_EQ(LoadUpgradeImage((folder / c.name).string(), &error), nullptr);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  EXPECT_EQ(LoadUpgradeImage(folder.string(), &error), nullptr);
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  std::ofstream((folder / "whole.srec").string()) << data << "S804000000FB\n";
  const auto whole = LoadUpgradeImage((folder / "whole.srec").string(), &error);
  ASSERT_NE(whole, nullptr) << error;
  EXPECT_EQ(whole->length, 4);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace varnok::rig
