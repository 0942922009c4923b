// The olad peer the tests start is gone, with its namespace holder, once it
// is stopped: nothing it started outlives the test run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "olad/olad_peer.h"

namespace varnok {
namespace {

using olad_testing::OladPeer;

// The live processes whose command line names the folder or that work in it.
std::vector<std::string> ProcessesOfFolder(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename();
    const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
    if (!std::all_of(pid.begin(), pid.end(), digit) || pid == std::to_string(getpid())) {
      continue;
    }
    std::ifstream file(entry.path() / "cmdline");
    std::string commandLine((std::istreambuf_iterator<char>(file)), {});
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    const std::filesystem::path cwd = std::filesystem::read_symlink(entry.path() / "cwd", ec);
    if (commandLine.find(folder.string()) != std::string::npos || cwd == folder) {
      found.push_back(pid + " " + commandLine);
    }
  }
  return found;
}

TEST(OladPeerLifetimeTest, StopLeavesNoProcessOfThePeer) {
  const std::string skip = olad_testing::WhyOladPeerCannotRun();
  if (!skip.empty()) GTEST_SKIP() << skip;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("varnok-olad-lifetime-" + std::to_string(getpid()));
  {
    OladPeer peer(folder);
    ASSERT_TRUE(peer.Start()) << "see " << folder / "olad.log";
    ASSERT_FALSE(ProcessesOfFolder(folder).empty());
    peer.Stop();
    const std::vector<std::string> left = ProcessesOfFolder(folder);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace varnok
