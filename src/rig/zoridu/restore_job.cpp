/*
 * Plans a restore on construction, then runs it and tracks which nodes are still pending. Start
 * fills running_, the wrapped ended callback removes names from it and the wrapped done callback
 * empties it. The outcome of each node is read from plan_, which the run changes in place.
 */
#include "rig/zoridu/restore_job.h"

#include <algorithm>

namespace varnok::rig {

RestoreJob::RestoreJob(const std::vector<const BackupEntry*>& entries,
                       const std::vector<const NodeRecord*>& found, const RigInventory& rig,
                       const std::vector<Ipv4>& ownAddresses)
    : plan_(PlanRestore(entries, found, HoldersOf(rig), ownAddresses)) {}

int RestoreJob::WithDifferences() const {
  return static_cast<int>(
      std::count_if(plan_.nodes.begin(), plan_.nodes.end(),
                    [](const NodeRestore& restore) { return !restore.differences.empty(); }));
}

// Uses the address from before the restore, so the name inserted into running_ still matches when
// it is erased after a move.
std::string RestoreJob::NodeName(const NodeRestore& restore) {
  return MacText(restore.entry.mac) + " at " + FormatIpv4(restore.found.address);
}

void RestoreJob::Start(Engine& engine, const ReadOptions& read, Callbacks callbacks) {
  // Refusals made during the run are written to the same field as the plan's own, so the earlier
  // ones are noted by MAC now for RefusedOnTheWay to tell them apart.
  refusedBefore_.clear();
  running_.clear();
  for (const NodeRestore& restore : plan_.nodes) {
    if (!restore.refusal.empty()) refusedBefore_.insert(restore.entry.mac);
    if (!restore.differences.empty()) running_.insert(NodeName(restore));
  }
  const auto ended = [this, ended = std::move(callbacks.ended)](NodeRestore& restore) {
    // The run also reports nodes that already match the file; the caller hears only of those with
    // differences.
    if (restore.differences.empty()) return;
    running_.erase(NodeName(restore));
    if (ended) ended(restore);
  };
  ApplyRestorePlan(
      engine, plan_, read, ended,
      [this, done = std::move(callbacks.done)] {
        running_.clear();
        if (done) done();
      },
      callbacks.stop);
}

bool RestoreJob::AllApplied() const {
  return std::all_of(plan_.nodes.begin(), plan_.nodes.end(), [](const NodeRestore& restore) {
    return !restore.Changes() || restore.applied.address != 0;
  });
}

bool RestoreJob::RefusedOnTheWay(const NodeRestore& restore) const {
  return !restore.refusal.empty() && !refusedBefore_.contains(restore.entry.mac);
}

}  // namespace varnok::rig
