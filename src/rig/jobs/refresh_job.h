// One refresh of the rig, as both faces run it: our discovery request (sent
// kDiscoverySends times over the wait, on the engine's clock, so that one
// lost datagram loses no node) and one ArtPoll go out together; each of our
// nodes that answers is read at once, while the others still answer; at the
// end both kinds are in one RigInventory, which says who clashes.
//
// It has no socket and no loop of its own: the face's driver (varnok-cli's
// poll loop, the rig window's QtDriver) runs the engine's timers and hands
// it the discovery replies no request took (OnDiscoveryDatagram, from the
// engine's listener) and what arrives on the Art-Net socket
// (OnArtNetDatagram). The engine's tick is the job's while it sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/datagram.h"
#include "rig/artnet/artnet_discovery.h"
#include "rig/core/rig_inventory.h"
#include "rig/zoridu/discovery_result.h"
#include "rig/zoridu/discovery_run.h"
#include "rig/zoridu/engine.h"

namespace varnok::rig {

struct RefreshSettings {
  ReadOptions read;
  std::chrono::milliseconds wait = kDiscoveryWait;
  // Where the ArtPoll goes, and out of which interface (every one that can
  // broadcast when empty).
  std::uint16_t artNetNodePort = kArtNetPort;
  std::string interfaceName;
  // This PC's own addresses, for the inventory's judgement; none: not asked.
  std::vector<Ipv4> ownAddresses;
};

// What one refresh found.
struct RefreshResult {
  DiscoveryResult ours;                     // our nodes, read or only heard
  ArtNetNodeTable artNet;                   // every ArtPollReply, merged
  std::vector<std::string> artNetRefusals;  // "10.0.0.7: ArtPollReply refused, ..."
  bool polledArtNet = false;                // false: no Art-Net port was given
  RigInventory inventory;                   // both kinds, with the own addresses
};

class RefreshJob {
 public:
  struct Callbacks {
    std::function<void(int found, int read)> progress;  // after each reply and each read
    std::function<void(const NodeRecord&)> read;        // a node read, or given up on
    std::function<bool(const Mac&)> shouldRead;         // every node without it
    // Sends over and every read done: inventory() is complete. The job
    // must outlive this call.
    std::function<void()> ended;
  };

  // Without `artNetPort` (the Art-Net port could not be had, or the
  // command asks our nodes only) no ArtPoll is sent.
  RefreshJob(Engine& engine, DatagramPort* artNetPort, RefreshSettings settings,
             Callbacks callbacks);
  ~RefreshJob();
  RefreshJob(const RefreshJob&) = delete;
  RefreshJob& operator=(const RefreshJob&) = delete;

  // The first discovery request and the ArtPoll; the other requests follow
  // on the engine's tick.
  void Start();
  // True when the datagram was a discovery reply the job took. Replies are
  // taken until the job ends (late ones while nodes are still read too).
  bool OnDiscoveryDatagram(const DatagramView& datagram);
  // True when the datagram was an ArtPollReply the job took (or refused).
  bool OnArtNetDatagram(const Datagram& datagram);
  // No more requests and no more answers; the nodes being read finish.
  void Stop();

  bool Ended() const { return ended_; }
  const RigInventory& inventory() const { return result_.inventory; }
  // Our nodes so far; all of them once ended.
  const DiscoveryResult& ours() const { return ended_ ? result_.ours : discovery_.result(); }
  // Complete once ended.
  const RefreshResult& result() const { return result_; }
  RefreshResult TakeResult() { return std::move(result_); }

 private:
  void Send();
  void EndSending();
  void EndIfDone();

  Engine& engine_;
  RefreshSettings settings_;
  Callbacks callbacks_;
  DiscoveryRun discovery_;
  std::unique_ptr<ArtNetDiscovery> artNet_;
  int sendsMade_ = 0;
  bool started_ = false;
  bool sending_ = false;
  bool taking_ = false;
  bool ended_ = false;
  RefreshResult result_;
};

// The command-line tool's loop for one refresh: the engine's poll loop
// hands the job the discovery replies no request took and, when
// `artNetPort` is given (the job's own), what arrives there, until the job
// ends. The engine's listener and watched descriptor are the job's meanwhile.
void RunRefreshJob(Engine& engine, RefreshJob& job, DatagramPort* artNetPort);

}  // namespace varnok::rig
