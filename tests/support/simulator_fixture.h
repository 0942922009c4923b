// Simulated nodes on the loopback of a private namespace, on a node port of
// the test's own, and a scratch folder for the files the test writes; both
// are gone after the test. Outside such a namespace the test is skipped.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sim/loopback_only.h"
#include "sim/simulator.h"

namespace varnok::testing {

class SimulatorFixture : public ::testing::Test {
 protected:
  SimulatorFixture(std::uint16_t nodePort, std::string folderPrefix)
      : nodePort_(nodePort), folderPrefix_(std::move(folderPrefix)) {}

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
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  void StartSimulator(sim::SimulatorOptions options) {
    options.port = nodePort_;
    simulator_ = std::make_unique<sim::Simulator>(std::move(options));
    std::string error;
    ASSERT_TRUE(simulator_->Open(&error)) << error;
    simulator_->Start();
  }
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  const std::uint16_t nodePort_;
  std::filesystem::path folder_;
  std::unique_ptr<sim::Simulator> simulator_;

 private:
  std::string folderPrefix_;
  static inline int counter_ = 0;
};

}  // namespace varnok::testing
