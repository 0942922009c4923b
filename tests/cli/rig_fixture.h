// A rig for running varnok-cli against simulated nodes inside a private
// network namespace: a temporary folder, the simulator on a node port of the
// test's own, and the program run with that port and a short timeout.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "support/simulator_fixture.h"

namespace varnok::cli::testing {

class RigTest : public varnok::testing::SimulatorFixture {
 protected:
  // Each test file takes ports of its own, so that files can run side by side.
  // The Art-Net side's socket takes a port of its own too (toolPort - 1000
  // unless given), and other makers' nodes share the node port.
  RigTest(std::uint16_t toolPort, std::uint16_t nodePort, std::string folderPrefix,
          std::uint16_t artNetLocalPort = 0)
      : SimulatorFixture(nodePort, std::move(folderPrefix)),
        toolPort_(toolPort),
        artNetLocalPort_(artNetLocalPort != 0 ? artNetLocalPort
                                              : static_cast<std::uint16_t>(toolPort - 1000)) {}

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
  const std::uint16_t artNetLocalPort_;
};

}  // namespace varnok::cli::testing
