#include "rig/zoridu/upgrade_targets.h"

#include <algorithm>
#include <set>

#include "rig/zoridu/node_reader.h"

namespace varnok::rig {

TargetSearch FindUpgradeTargets(Engine& engine, const std::vector<NodeName>& names,
                                std::chrono::milliseconds wait, std::uint16_t jobPort) {
  const bool all = names.empty();
  std::set<Mac> macs;
  std::set<Ipv4> addresses;
  for (const NodeName& name : names) {
    if (name.mac) macs.insert(*name.mac);
    if (name.address) addresses.insert(*name.address);
  }
  const ReadOptions options{jobPort, true};
  // Discovery runs even for nodes named by address: it is how two nodes
  // sharing one address show.
  DiscoveryResult found = DiscoverAndRead(
      engine, wait, options, {}, [&](const Mac& mac) { return all || macs.contains(mac); });
  std::set<Ipv4> read;
  for (const NodeRecord& record : found.nodes) read.insert(record.address);
  // Named addresses not read yet are read directly: a node that missed the
  // broadcast is still reached.
  for (const Ipv4 address : addresses) {
    if (read.contains(address)) continue;
    ReadNode(engine, address, options, &found.nodes.emplace_back());
  }
  engine.Run();

  TargetSearch search;
  for (const AddressClash& clash : found.AddressClashes()) {
    if (all || addresses.contains(clash.address) || macs.contains(clash.first) ||
        macs.contains(clash.second)) {
      search.clashes.push_back(clash);
    }
  }
  for (const MacClash& clash : found.MacClashes()) {
    if (all || macs.contains(clash.mac) || addresses.contains(clash.first) ||
        addresses.contains(clash.second)) {
      search.macClashes.push_back(clash);
    }
  }
  std::set<Mac> seen;
  std::vector<UpgradeTarget> missing;
  for (const NodeRecord& record : found.nodes) {
    const bool wanted = all || macs.contains(record.mac) || addresses.contains(record.address);
    if (!wanted) continue;
    if (!record.Answered()) {
      missing.push_back(UpgradeTarget{std::nullopt, record.address, false, std::nullopt});
      continue;
    }
    // A node named twice (by MAC and by address) is flashed once.
    if (!seen.insert(record.mac).second) continue;
    search.targets.push_back(UpgradeTarget{record.mac, record.address, true, record.autoPatch});
  }
  std::sort(search.targets.begin(), search.targets.end(),
            [](const UpgradeTarget& a, const UpgradeTarget& b) { return *a.mac < *b.mac; });
  for (const Mac& mac : macs) {
    if (!seen.contains(mac)) missing.push_back(UpgradeTarget{mac, std::nullopt, false, {}});
  }
  search.targets.insert(search.targets.end(), missing.begin(), missing.end());
  return search;
}

}  // namespace varnok::rig
