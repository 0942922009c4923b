// The rig's jobs against simulated nodes on the loopback of a private
// namespace: the simulator on a node port of the test's own, the engine
// over a real socket, and a folder for the files a job writes.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "rig/core/udp_datagram_port.h"
#include "rig/zoridu/discovery.h"
#include "rig/zoridu/engine.h"
#include "support/simulator_fixture.h"

namespace varnok::rig::testing {

class SimulatedRig : public varnok::testing::SimulatorFixture {
 protected:
  SimulatedRig(std::uint16_t toolPort, std::uint16_t nodePort)
      : SimulatorFixture(nodePort, "varnok-rig-job-"), toolPort_(toolPort) {}

  void SetUp() override {
    SimulatorFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(endpoint_.Open(toolPort_) && endpoint_.IsBound());
  }

  ReadOptions Read() const { return ReadOptions{nodePort_, true}; }
  DiscoveryResult Discover() {
    return DiscoverAndRead(engine_, std::chrono::milliseconds(300), Read());
  }

  static std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::uint16_t toolPort_;
  UdpEndpoint endpoint_;
  UdpDatagramPort port_{endpoint_};
  SteadyClock clock_;
  Engine engine_{port_, clock_, EngineOptions{std::chrono::milliseconds(100), 3, 128, {}}};
};

}  // namespace varnok::rig::testing
