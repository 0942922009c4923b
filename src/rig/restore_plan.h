// Putting a backup back: reading the file, matching its nodes by MAC to the
// nodes found, the differences (what a dry run shows), then the changes and
// the read-back that verifies them. The command-line tool and the rig window
// both restore through these.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rig/engine.h"
#include "rig/node_json.h"
#include "rig/node_reader.h"
#include "rig/node_settings.h"

namespace varnok::rig {

// The entries of a backup file; nothing, with the reason, when it cannot be
// read or is no backup.
std::optional<std::vector<BackupEntry>> LoadBackupFile(const std::string& file, std::string* error);

struct NodeRestore {
  BackupEntry entry;
  NodeRecord found;  // as the node answered before the restore
  std::vector<SettingDifference> differences;
  ApplyResult applied;
  NodeRecord after;  // read back after the changes
};

struct RestorePlan {
  std::deque<NodeRestore> nodes;  // in the file and found, by MAC
  // In the file and not found (with the address where it did not answer,
  // if any), or refused: its address in the file is another node's now.
  std::vector<std::string> missing;
};

// The entries matched to the nodes found, by MAC; a node found without its
// settings counts as not found.
RestorePlan PlanRestore(const std::vector<const BackupEntry*>& entries,
                        const std::vector<const NodeRecord*>& found);

// Sends the differences of `restore` (nothing when there are none), then
// reads the node back where it should now be; `done` after that. `restore`
// must stay in place until then.
void ApplyRestore(Engine& engine, NodeRestore& restore, const ReadOptions& read,
                  std::function<void()> done);

// After ApplyRestore: what went wrong (refused changes, no answer, settings
// still differing), one line each; empty when restored and verified.
std::vector<std::string> RestoreProblems(const NodeRestore& restore);

}  // namespace varnok::rig
