// The rig's jobs against simulated nodes on the loopback of a private
// namespace: the simulator on a node port of the test's own, the engine
// over a real socket, and a folder for the files a job writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "rig/core/udp_datagram_port.h"
#include "rig/zoridu/discovery.h"
#include "rig/zoridu/engine.h"
#include "sim/loopback_only.h"
#include "sim/simulator.h"

namespace varnok::rig::testing {

class SimulatedRig : public ::testing::Test {
 protected:
  SimulatedRig(std::uint16_t toolPort, std::uint16_t nodePort)
      : toolPort_(toolPort), nodePort_(nodePort) {}

  void SetUp() override {
    std::string others;
    if (!sim::OnlyLoopbackInterfaces(&others)) {
      GTEST_SKIP() << "run inside a private network namespace (found: " << others << ")";
    }
    ASSERT_TRUE(endpoint_.Open(toolPort_) && endpoint_.IsBound());
    folder_ = std::filesystem::temp_directory_path() /
              ("varnok-rig-job-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (simulator_) simulator_->Stop();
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
  ReadOptions Read() const { return ReadOptions{nodePort_, true}; }
  DiscoveryResult Discover() {
    return DiscoverAndRead(engine_, std::chrono::milliseconds(300), Read());
  }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::uint16_t toolPort_;
  std::uint16_t nodePort_;
  UdpEndpoint endpoint_;
  UdpDatagramPort port_{endpoint_};
  SteadyClock clock_;
  Engine engine_{port_, clock_, EngineOptions{std::chrono::milliseconds(100), 3, 128, {}}};
  std::unique_ptr<sim::Simulator> simulator_;
  std::filesystem::path folder_;
};

}  // namespace varnok::rig::testing
