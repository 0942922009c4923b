/*
 * Drives one discovery with the engine's own loop: nodes are read while requests still go out,
 * then it runs until the engine is idle.
 */
#include "rig/zoridu/discovery.h"

#include <algorithm>

#include "rig/zoridu/discovery_run.h"

namespace varnok::rig {

DiscoveryResult DiscoverAndRead(Engine& engine, std::chrono::milliseconds wait,
                                const ReadOptions& options,
                                const std::function<void(int found, int read)>& progress,
                                const std::function<bool(const Mac&)>& shouldRead) {
  DiscoveryRun run(engine, options, DiscoveryRun::Callbacks{progress, {}, shouldRead});
  engine.SetListener([&](const DatagramView& datagram) { return run.OnDatagram(datagram); });
  const auto start = engine.Now();
  for (int send = 0; send < kDiscoverySends; ++send) {
    run.Broadcast();
    // Deadlines count from the start: a wait of 1000 ms gives 333, 666 and 1000 ms.
    engine.RunUntil(start + wait * (send + 1) / kDiscoverySends);
  }
  engine.Run();
  // The listener refers to the local `run`, so it must go before `run` does.
  engine.SetListener({});
  return run.TakeResult();
}

}  // namespace varnok::rig
