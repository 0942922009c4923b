// The backup job against simulated nodes: what goes into the document, and
// when a file the user has is kept instead of replaced.
#include "rig/zoridu/backup_job.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rig/simulated_rig.h"
#include "rig/zoridu/node_json.h"
#include "rig/zoridu/restore_plan.h"

namespace varnok::rig {
namespace {

using nlohmann::json;

// The 0x02 in the first octet marks a locally administered unicast address.
constexpr std::array<std::uint8_t, 6> kClonedMac = {0x02, 0xC1, 0x00, 0x00, 0x00, 0x01};
// Compared as raw text after each run, so even a rewrite that meant the same JSON would be
// noticed.
const std::string kKept = "{\"the\": \"last good backup\"}\n";

// No simulator is started by the fixture itself. Each test starts the one it needs, and a test
// that starts none has a rig where nobody answers.
class BackupJobTest : public testing::SimulatedRig {
 protected:
  BackupJobTest() : SimulatedRig(29981, 26481) {}
  // Three nodes, the first two answering as one MAC from two addresses.
  void StartRigWithTwoNodesOfOneMac() {
    // The map goes from node index to MAC. Nodes 0 and 1 are overridden and node 2 keeps its own,
    // so exactly one of the three can be told apart.
    sim::SimulatorOptions options;
    options.nodeCount = 3;
    options.macs = {{0, kClonedMac}, {1, kClonedMac}};
    StartSimulator(options);
  }
};

// The round trip: discover, pick the nodes, write them, load the file again and compare each entry
// with the node it came from.
TEST_F(BackupJobTest, WritesEveryNodeReadAndReadsBackAsTheSameSettings) {
  StartSimulator(sim::SimulatorOptions{});
  const DiscoveryResult found = Discover();
  const BackupNodes nodes = BackupNodesOf(found);
  EXPECT_TRUE(nodes.complete);
  EXPECT_TRUE(nodes.problems.empty());
  // An ASSERT, because the indexing that follows would run past the end of a shorter list.
  ASSERT_EQ(nodes.nodes.size(), 3u);
  // The entries loaded from the file are matched to the nodes by index further down, which needs a
  // fixed order on both sides.
  EXPECT_TRUE(nodes.nodes[0]->mac < nodes.nodes[1]->mac) << "kept by MAC";

  const std::string file = PathOf("rig.json");
  BackupJob job(file, BackupScope::kWholeRig);
  // A fixed time, so that the document's "time" can be compared exactly at the end.
  const BackupResult written = job.Write(nodes, "2026-12-18T04:00:00Z");
  EXPECT_EQ(written.outcome, BackupOutcome::kWritten);
  EXPECT_EQ(written.written, 3u);
  EXPECT_FALSE(written.toStream);

  std::string error;
  const auto entries = LoadBackupFile(file, &error);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*entries)[i].mac, nodes.nodes[i]->mac);
    // Differences returns what would have to change to get from the node to the wanted settings,
    // so an empty result means that nothing was lost on the way through the file.
    EXPECT_TRUE(Differences(*nodes.nodes[i], (*entries)[i].wanted).empty())
        << "the file holds the node as it was read";
  }
  EXPECT_EQ(json::parse(Contents(file))["time"], "2026-12-18T04:00:00Z");
}

// Neither holder of the shared MAC is picked over the other: of 3 devices 1 is kept and 2 are
// reported, one problem for each address.
TEST_F(BackupJobTest, NodesThatCannotBeToldApartAreLeftOutAndNamed) {
  StartRigWithTwoNodesOfOneMac();
  const DiscoveryResult found = Discover();
  const BackupNodes nodes = BackupNodesOf(found);
  EXPECT_FALSE(nodes.complete);
  EXPECT_EQ(nodes.devices, 3u);
  ASSERT_EQ(nodes.nodes.size(), 1u);
  EXPECT_NE(nodes.nodes[0]->mac, Mac(kClonedMac));
  ASSERT_EQ(nodes.problems.size(), 2u);
  for (const std::string& problem : nodes.problems) {
    // rfind with position 0 can match only at the start, so this is a prefix test. The last octet
    // is left open because the two problems name different addresses.
    EXPECT_EQ(problem.rfind(MacText(kClonedMac) + " at 127.0.0.", 0), 0u) << problem;
    EXPECT_NE(problem.find("left out of the backup, it cannot be told apart"), std::string::npos)
        << problem;
  }
}

// What an incomplete run may do with the path it was given, by scope and by
// what is there already.
TEST_F(BackupJobTest, AnIncompleteRunOfTheWholeRigNeverReplacesTheUsersFile) {
  StartRigWithTwoNodesOfOneMac();
  const DiscoveryResult found = Discover();
  const BackupNodes nodes = BackupNodesOf(found);
  // Both cases below rest on this; with a complete run the user's file could rightly be replaced.
  ASSERT_FALSE(nodes.complete);
  struct Case {
    const char* what;
    BackupScope scope;
    bool fileThere;
    BackupOutcome outcome;
  };
  const Case cases[] = {
      {"the user's file is kept", BackupScope::kWholeRig, true, BackupOutcome::kFileKept},
      {"a new file gets what was read", BackupScope::kWholeRig, false, BackupOutcome::kWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two names, so that the file left by the first case does not already exist for the second.
    const std::string file = PathOf(c.fileThere ? "good.json" : "new.json");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the job looks at the path.
    if (c.fileThere) std::ofstream(file) << kKept;
    BackupJob job(file, c.scope);
    const BackupResult written = job.Write(nodes, UtcTimeText());
    EXPECT_EQ(written.outcome, c.outcome);
    if (c.fileThere) {
      EXPECT_EQ(Contents(file), kKept);
      // One node was read, yet the count is 0: it tells what reached the file, not what was
      // available.
      EXPECT_EQ(written.written, 0u);
    } else {
      EXPECT_EQ(json::parse(Contents(file))["nodes"].size(), 1u);
      EXPECT_EQ(written.written, 1u);
    }
  }
  // Both cases share the folder, so it must hold good.json and new.json and nothing else; a
  // leftover temporary would make it 3.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            2)
      << "no temporary file is left behind";
}

TEST_F(BackupJobTest, NoNodeToBackUpWritesNoFileAndAStreamOfTheWholeRigGetsAnEmptyDocument) {
  // No simulator: nobody answers.
  const DiscoveryResult found = DiscoverAndRead(engine_, std::chrono::milliseconds(100), Read());
  const BackupNodes none = BackupNodesOf(found);
  // Zero devices with zero problems still does not count as a complete run.
  EXPECT_FALSE(none.complete);
  EXPECT_EQ(none.devices, 0u);

  const std::string file = PathOf("good.json");
  std::ofstream(file) << kKept;
  // With a regular file as target the scope makes no difference: nothing is written and the old
  // content stays.
  for (const BackupScope scope : {BackupScope::kWholeRig, BackupScope::kChosenNodes}) {
    BackupJob job(file, scope);
    EXPECT_EQ(job.Write(none, UtcTimeText()).outcome, BackupOutcome::kNoNode);
    EXPECT_EQ(Contents(file), kKept);
  }
  // /dev/null is a device and not a regular file, so the job treats it as a stream. There is no
  // earlier backup in it to lose, and a whole-rig run writes its document even with no nodes.
  BackupJob toDevice("/dev/null", BackupScope::kWholeRig);
  const BackupResult written = toDevice.Write(none, UtcTimeText());
  EXPECT_EQ(written.outcome, BackupOutcome::kWritten);
  EXPECT_TRUE(written.toStream);
  // Chosen nodes that did not answer are still reported as kNoNode, stream or not.
  BackupJob chosen("/dev/null", BackupScope::kChosenNodes);
  EXPECT_EQ(chosen.Write(none, UtcTimeText()).outcome, BackupOutcome::kNoNode);
}

TEST_F(BackupJobTest, APathThatLeadsNowhereIsRefusedBeforeAnyWaiting) {
  BackupJob job(PathOf("no-such-folder/rig.json"), BackupScope::kWholeRig);
  std::string error;
  // Asked without any discovery or Write before it, so a caller can refuse a bad path up front.
  EXPECT_FALSE(job.CheckTarget(&error));
  EXPECT_FALSE(error.empty());
  // The path exists but is a directory, so it cannot be replaced by a file.
  BackupJob folder(folder_.string(), BackupScope::kChosenNodes);
  NodeRecord node;
  // Gives the record settings, so that there is a node to back up and the outcome is about the
  // target, not kNoNode.
  node.settings.emplace();
  const BackupResult written = folder.Write(BackupNodesOf({&node}), UtcTimeText());
  EXPECT_EQ(written.outcome, BackupOutcome::kBadTarget);
  EXPECT_FALSE(written.error.empty());
}

}  // namespace
}  // namespace varnok::rig
