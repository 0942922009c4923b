// A rig for running varnok-cli against simulated nodes inside a private
// network namespace: a temporary folder, the simulator on a node port of the
// test's own, and the program run with that port and a short timeout.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "sim/loopback_only.h"
#include "sim/simulator.h"

namespace varnok::cli::testing {

class RigTest : public ::testing::Test {
 protected:
  // Each test file takes ports of its own, so that files can run side by side.
  // The Art-Net side's socket takes a port of its own too (toolPort - 1000
  // unless given), and other makers' nodes share the node port.
  RigTest(std::uint16_t toolPort, std::uint16_t nodePort, std::string folderPrefix,
          std::uint16_t artNetLocalPort = 0)
      : toolPort_(toolPort),
        nodePort_(nodePort),
        artNetLocalPort_(artNetLocalPort != 0 ? artNetLocalPort
                                              : static_cast<std::uint16_t>(toolPort - 1000)),
        folderPrefix_(std::move(folderPrefix)) {}

  void SetUp() override {
    std::string others;
    if (!sim::OnlyLoopbackInterfaces(&others)) {
      GTEST_SKIP() << "run inside a private network namespace (found: " << others << ")";
    }
    folder_ = std::filesystem::temp_directory_path() /
              (folderPrefix_ + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (simulator_) simulator_->Stop();
    simulator_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void StartSimulator(sim::SimulatorOptions options) {
    options.port = nodePort_;
    simulator_ = std::make_unique<sim::Simulator>(std::move(options));
    std::string error;
    ASSERT_TRUE(simulator_->Open(&error)) << error;
    simulator_->Start();
  }
  // The program with the rig's ports and a 200 ms timeout, then `arguments`.
  CliRun RunCli(const std::vector<std::string>& arguments,
                const std::function<void(pid_t)>& started = {},
                StandardOutput output = StandardOutput::kPipe, const char* outputPath = nullptr) {
    std::vector<std::string> all = {"--local-port",        std::to_string(toolPort_),
                                    "--node-port",         std::to_string(nodePort_),
                                    "--artnet-local-port", std::to_string(artNetLocalPort_),
                                    "--artnet-node-port",  std::to_string(nodePort_),
                                    "--timeout",           "200"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunCliProgram(all, started, output, outputPath);
  }
  // varnok-cli artnet with `arguments`, waiting 300 ms for ArtPollReplies.
  CliRun RunArtNet(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"artnet"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.insert(all.end(), {"--wait", "300"});
    return RunCli(all);
  }
  sim::SimNode Node(int index) { return simulator_->NodeSnapshot(index); }

  const std::uint16_t toolPort_;
  const std::uint16_t nodePort_;
  const std::uint16_t artNetLocalPort_;
  std::filesystem::path folder_;
  std::unique_ptr<sim::Simulator> simulator_;

 private:
  std::string folderPrefix_;
  static inline int counter_ = 0;
};

}  // namespace varnok::cli::testing
