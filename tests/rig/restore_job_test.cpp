// The restore job against simulated nodes: a backup of the rig as it is,
// edited the way a user's older file would differ, put back.
#include "rig/zoridu/restore_job.h"

#include <gtest/gtest.h>

#include "rig/simulated_rig.h"
#include "rig/zoridu/backup_job.h"
#include "rig/zoridu/node_json.h"

namespace varnok::rig {
namespace {

constexpr Ipv4 kFree = 0x7F000032;  // 127.0.0.50: nobody answers there

class RestoreJobTest : public testing::SimulatedRig {
 protected:
  RestoreJobTest() : SimulatedRig(29982, 26482) {}

  // `count` nodes, each with the faults given; read, and their backup as entries.
  void StartNodes(int count, const std::map<int, sim::FaultOptions>& faults = {}) {
    sim::SimulatorOptions options;
    options.nodeCount = count;
    options.nodeFaults = faults;
    StartSimulator(options);
    found_ = Discover();
    const BackupNodes nodes = BackupNodesOf(found_);
    ASSERT_EQ(nodes.nodes.size(), static_cast<std::size_t>(count));
    std::string error;
    auto entries = ParseBackup(DumpJson(BackupJson(nodes.nodes, UtcTimeText())), &error);
    ASSERT_TRUE(entries) << error;
    entries_ = std::move(*entries);
  }
  // The entry of the node the simulator has as `index`.
  BackupEntry& EntryOf(int index) {
    const Mac mac = simulator_->NodeSnapshot(index).mac;
    for (BackupEntry& entry : entries_) {
      if (entry.mac == mac) return entry;
    }
    ADD_FAILURE() << "node " << index << " is not in the backup";
    return entries_.front();
  }
  // The job over every entry, run to its end; `ended` by node MAC.
  std::unique_ptr<RestoreJob> Run(std::map<Mac, std::vector<std::string>>* ended) {
    std::vector<const BackupEntry*> wanted;
    for (const BackupEntry& entry : entries_) wanted.push_back(&entry);
    std::vector<const NodeRecord*> found;
    for (const NodeRecord& node : found_.nodes) found.push_back(&node);
    auto job = std::make_unique<RestoreJob>(wanted, found, found_.inventory, std::vector<Ipv4>{});
    RestoreJob::Callbacks callbacks;
    callbacks.ended = [ended](const NodeRestore& restore) {
      EXPECT_FALSE(ended->contains(restore.entry.mac)) << "ended once";
      (*ended)[restore.entry.mac] = RestoreProblems(restore);
    };
    callbacks.done = [this] { ++done_; };
    job->Start(engine_, Read(), callbacks);
    running_ = job->Running();
    engine_.Run();
    return job;
  }

  DiscoveryResult found_;
  std::vector<BackupEntry> entries_;
  std::vector<std::string> running_;  // as the job said just after its start
  int done_ = 0;
};

TEST_F(RestoreJobTest, SendsOnlyTheDifferencesAndVerifiesThemOnTheNode) {
  StartNodes(2);
  const std::uint8_t outputs = simulator_->NodeSnapshot(0).outputBits ^ 0x05;
  EntryOf(0).wanted.outputBits = outputs;
  EntryOf(0).wanted.address = kFree;

  std::map<Mac, std::vector<std::string>> ended;
  const auto job = Run(&ended);
  EXPECT_EQ(job->WithDifferences(), 1);
  EXPECT_EQ(running_, std::vector<std::string>{MacText(EntryOf(0).mac) + " at 127.0.0.2"});
  ASSERT_EQ(ended.size(), 1u) << "a node as in the file is not reported";
  EXPECT_EQ(ended[EntryOf(0).mac], std::vector<std::string>{});
  EXPECT_EQ(done_, 1);
  EXPECT_TRUE(job->Running().empty());
  EXPECT_TRUE(job->AllApplied());
  EXPECT_EQ(simulator_->NodeSnapshot(0).outputBits, outputs);
  EXPECT_EQ(simulator_->NodeSnapshot(0).address, kFree);
}

TEST_F(RestoreJobTest, ANodeThatRefusesItsChangeOrIsRefusedFailsAndTheOthersAreRestored) {
  // Node 0 refuses its new address; node 2 is refused one node 1 keeps.
  sim::FaultOptions refuse;
  refuse.refuseNewAddress = true;
  StartNodes(3, {{0, refuse}});
  EntryOf(0).wanted.address = kFree;
  const std::uint8_t outputs = simulator_->NodeSnapshot(1).outputBits ^ 0x01;
  EntryOf(1).wanted.outputBits = outputs;
  EntryOf(2).wanted.address = 0x7F000003;

  std::map<Mac, std::vector<std::string>> ended;
  const auto job = Run(&ended);
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_FALSE(ended[EntryOf(0).mac].empty());
  EXPECT_EQ(ended[EntryOf(1).mac], std::vector<std::string>{});
  ASSERT_EQ(ended[EntryOf(2).mac].size(), 1u);
  EXPECT_NE(ended[EntryOf(2).mac][0].find("nothing was sent to it"), std::string::npos);
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(simulator_->NodeSnapshot(0).address, 0x7F000002u);
  EXPECT_EQ(simulator_->NodeSnapshot(1).outputBits, outputs);
  EXPECT_EQ(simulator_->NodeSnapshot(2).address, 0x7F000004u);
  for (const NodeRestore& restore : job->plan().nodes) {
    EXPECT_FALSE(job->RefusedOnTheWay(restore)) << "refused, if at all, before the run";
  }
}

TEST_F(RestoreJobTest, ANodeWaitingForAnAddressThatIsNotLeftIsRefusedOnTheWay) {
  // Node 1 is to take node 0's address once node 0 has moved, which it refuses.
  sim::FaultOptions refuse;
  refuse.refuseNewAddress = true;
  StartNodes(2, {{0, refuse}});
  EntryOf(0).wanted.address = kFree;
  EntryOf(1).wanted.address = 0x7F000002;

  std::map<Mac, std::vector<std::string>> ended;
  const auto job = Run(&ended);
  ASSERT_EQ(ended.size(), 2u);
  const std::vector<std::string>& waiting = ended[EntryOf(1).mac];
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0],
            MacText(EntryOf(0).mac) + " did not leave 127.0.0.2; nothing was sent to it");
  for (const NodeRestore& restore : job->plan().nodes) {
    EXPECT_EQ(job->RefusedOnTheWay(restore), restore.entry.mac == EntryOf(1).mac);
  }
  EXPECT_EQ(simulator_->NodeSnapshot(1).address, 0x7F000003u) << "nothing was sent to it";
  EXPECT_EQ(done_, 1);
}

}  // namespace
}  // namespace varnok::rig
