// A test suite with one real peer for all its cases: started once before the
// first case, stopped and its folder removed after the last; each case is
// skipped, with the reason, where the peer cannot run here.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_process.h"

namespace varnok::peer_testing {

// `Peer` is made from its folder; `why` says why it cannot run, or nothing;
// `log` names its log in that folder, for a peer that did not come up.
template <typename Peer, std::string (*why)(), const char* name, const char* log>
class PeerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skip_ = why();
    if (!skip_.empty()) return;
    peer_ =
        std::make_unique<Peer>(std::filesystem::temp_directory_path() /
                               ("varnok-" + std::string(name) + "-" + std::to_string(getpid())));
    started_ = peer_->Start();
  }
  static void TearDownTestSuite() {
    if (!peer_) return;
    peer_->Stop();
    std::error_code ignored;
    std::filesystem::remove_all(peer_->folder(), ignored);
    peer_.reset();
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(started_) << name << " did not start; see " << peer_->folder() / log;
  }
  // varnok-cli artnet with `arguments`, listening 1.5 s for the peer.
  static cli::testing::CliRun Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "artnet");
    arguments.insert(arguments.end(), {"--wait", "1500"});
    return cli::testing::RunCliProgram(arguments);
  }

  static inline std::string skip_;
  static inline std::unique_ptr<Peer> peer_;
  static inline bool started_ = false;
};

}  // namespace varnok::peer_testing
