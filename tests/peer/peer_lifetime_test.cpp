// The peer a test binary starts is gone, with its namespace holder, once it
// is stopped: nothing it started outlives the test run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peer/namespaced_peer.h"

namespace varnok {
namespace {

using peer_testing::NamespacedPeer;
using peer_testing::ProcessesOfFolder;

TEST(PeerLifetimeTest, StopLeavesNoProcessOfThePeer) {
  const std::string skip = peer_testing::WhyPeerOfThisBinaryCannotRun();
  if (!skip.empty()) GTEST_SKIP() << skip;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("varnok-peer-lifetime-" + std::to_string(getpid()));
  {
    const std::unique_ptr<NamespacedPeer> peer = peer_testing::PeerOfThisBinary(folder);
    ASSERT_TRUE(peer->Start()) << "see the log in " << folder;
    ASSERT_FALSE(ProcessesOfFolder(folder).empty());
    peer->Stop();
    const std::vector<std::string> left = ProcessesOfFolder(folder);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace varnok
