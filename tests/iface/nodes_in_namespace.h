// Simulated nodes living in another network namespace: their sockets are
// made on a thread that has entered it, and stay there.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "sim/simulator.h"

namespace varnok::iface {

class NodesInNamespace {
 public:
  NodesInNamespace(std::string namespacePath, sim::SimulatorOptions options)
      : path_(std::move(namespacePath)), simulator_(std::move(options)) {}
  ~NodesInNamespace() { Stop(); }
  NodesInNamespace(const NodesInNamespace&) = delete;
  NodesInNamespace& operator=(const NodesInNamespace&) = delete;

  // Opens every node's socket inside the namespace and runs the nodes on
  // that thread. False, with the reason, when that fails.
  bool Start(std::string* error) {
    std::promise<std::string> opened;
    std::future<std::string> result = opened.get_future();
    thread_ = std::thread([this, &opened] {
      const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
      if (fd >= 0) ::close(fd);
      std::string reason;
      if (!entered) {
        opened.set_value("cannot enter " + path_);
        return;
      }
      if (!simulator_.Open(&reason)) {
        opened.set_value(reason.empty() ? "cannot open the nodes" : reason);
        return;
      }
      opened.set_value({});
      simulator_.Run();
    });
    *error = result.get();
    return error->empty();
  }

  void Stop() {
    if (!thread_.joinable()) return;
    simulator_.Stop();
    thread_.join();
  }

  sim::Simulator& simulator() { return simulator_; }

 private:
  std::string path_;
  sim::Simulator simulator_;
  std::thread thread_;
};

}  // namespace varnok::iface
