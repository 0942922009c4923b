// One discovery, step by step, for whoever drives the engine: the loop of
// DiscoverAndRead or the refresh job (src/rig/jobs/). Each
// node that answers is read at once, while the others are still answering;
// a second MAC answering from one address is not read. Every node that
// answers goes into the result's inventory, which tells of the clashes.
#pragma once

#include <chrono>
#include <functional>
#include <unordered_map>

#include "rig/zoridu/discovery_result.h"
#include "rig/zoridu/engine.h"
#include "rig/zoridu/node_reader.h"

namespace varnok::rig {

// Discovery requests over one wait, so that one lost datagram loses no node.
inline constexpr int kDiscoverySends = 3;
// How long a discovery listens for answers, unless told otherwise.
inline constexpr std::chrono::milliseconds kDiscoveryWait{1000};

class DiscoveryRun {
 public:
  struct Callbacks {
    std::function<void(int found, int read)> progress;  // after each reply and each read
    std::function<void(const NodeRecord&)> read;        // a node read, or given up on
    std::function<bool(const Mac&)> shouldRead;         // every node without it
  };

  DiscoveryRun(Engine& engine, const ReadOptions& options, Callbacks callbacks);
  DiscoveryRun(const DiscoveryRun&) = delete;
  DiscoveryRun& operator=(const DiscoveryRun&) = delete;

  // One discovery request, as a limited broadcast.
  void Broadcast();
  // True when the datagram is a discovery reply: it is this run's, read or not.
  bool OnDatagram(const DatagramView& datagram);
  // Nodes that answered and are still being read.
  bool Reading() const { return read_ < static_cast<int>(result_.nodes.size()); }

  const DiscoveryResult& result() const { return result_; }
  DiscoveryResult TakeResult() { return std::move(result_); }

 private:
  void Report() const;

  Engine& engine_;
  ReadOptions options_;
  Callbacks callbacks_;
  DiscoveryResult result_;
  std::unordered_map<Ipv4, Mac> seen_;
  int read_ = 0;
};

}  // namespace varnok::rig
