// A restore from its plan to its end, for whoever drives the engine: the
// backup's entries matched to the nodes found (what a dry run or the rig
// window's question shows), then every change at once with its read-back.
// varnok-cli restore and the rig window both run it and word its results
// themselves.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "rig/core/rig_inventory.h"
#include "rig/zoridu/engine.h"
#include "rig/zoridu/restore_plan.h"

namespace varnok::rig {

class RestoreJob {
 public:
  struct Callbacks {
    // Once for each node with differences: changed and read back, or
    // refused (before it started or on the way). Problems(node) says how it went.
    std::function<void(const NodeRestore&)> ended;
    std::function<void()> done;  // every node has ended
    // Once it holds, each node's change in flight ends and nothing more is sent.
    std::function<bool()> stop;
  };

  // Plans `entries` against the nodes `found`; every device of `rig` holds
  // its address, and no node is moved onto one of `ownAddresses`.
  RestoreJob(const std::vector<const BackupEntry*>& entries,
             const std::vector<const NodeRecord*>& found, const RigInventory& rig,
             const std::vector<Ipv4>& ownAddresses);
  RestoreJob(const RestoreJob&) = delete;
  RestoreJob& operator=(const RestoreJob&) = delete;

  const RestorePlan& plan() const { return plan_; }
  // The nodes whose settings differ from the file, refused ones too.
  int WithDifferences() const;

  // Sends every node's differences; the job must stay in place until `done`.
  void Start(Engine& engine, const ReadOptions& read, Callbacks callbacks);
  // "MAC at address" of the nodes with differences that have not ended yet.
  std::vector<std::string> Running() const { return {running_.begin(), running_.end()}; }
  // True once every node's changes have ended (sent, failed or refused).
  bool AllApplied() const;
  // A node refused while the restore ran (the node it waited for did not
  // leave its new address, or the run was stopped first).
  bool RefusedOnTheWay(const NodeRestore& restore) const;

  // "MAC at address", with the address the node answered from before.
  static std::string NodeName(const NodeRestore& restore);

 private:
  RestorePlan plan_;
  std::set<Mac> refusedBefore_;
  std::set<std::string> running_;
};

}  // namespace varnok::rig
