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

#include "rig/core/rig_inventory.h"
#include "rig/zoridu/engine.h"
#include "rig/zoridu/node_json.h"
#include "rig/zoridu/node_reader.h"
#include "rig/zoridu/node_settings.h"

namespace varnok::rig {

// The entries of a backup file; nothing, with the reason, when it cannot be
// read or is no backup.
std::optional<std::vector<BackupEntry>> LoadBackupFile(const std::string& file, std::string* error);

struct NodeRestore {
  BackupEntry entry;
  NodeRecord found;  // as the node answered before the restore
  std::vector<SettingDifference> differences;
  // Why nothing may be sent to it (its new address is taken, ...); empty
  // when it may be changed.
  std::string refusal;
  // The node that holds its new address now and leaves it in the same
  // restore: this one is changed only once that one is verified elsewhere.
  std::optional<Mac> movesAfter;
  ApplyResult applied;
  NodeRecord after;  // read back after the changes

  bool Changes() const { return refusal.empty() && !differences.empty(); }
};

struct RestorePlan {
  std::deque<NodeRestore> nodes;  // in the file and found, refused ones too
  // In the file and not found (with the address where it did not answer,
  // if any), or its MAC answering from two addresses: "MAC: why".
  std::vector<std::string> missing;
};

// Something else that answers at an address: a node found but not read, or
// the second MAC at a shared address.
struct AddressHolder {
  Ipv4 address = 0;
  Mac mac{};
};

// The entries matched to the nodes found, by MAC; a node found without its
// settings counts as not found. A node is refused a new address that
// another device holds (one of `others`, of either kind, or a node found
// that does not leave it), that the file gives twice, that two nodes would
// swap, or that is one of `ownAddresses`. A node taking the address another
// node of the file leaves for a free one moves after it: the plan lists
// the nodes in the order they may be changed.
RestorePlan PlanRestore(const std::vector<const BackupEntry*>& entries,
                        const std::vector<const NodeRecord*>& found,
                        const std::vector<AddressHolder>& others = {},
                        const std::vector<Ipv4>& ownAddresses = {});

// Every device of the inventory as something that holds its address.
std::vector<AddressHolder> HoldersOf(const RigInventory& rig);

// Sends the differences of `restore` (nothing when there are none or it is
// refused), then reads the node back where it should now be; `done` after
// that. Once `stop` holds, the change in flight ends, nothing more is sent
// and nothing is read back. `restore` must stay in place until `done`.
void ApplyRestore(Engine& engine, NodeRestore& restore, const ReadOptions& read,
                  std::function<void()> done, const std::function<bool()>& stop = {});

// Applies the whole plan: every node at once, except that a node that
// moves after another starts only once that one is verified at its new
// address (and is refused, with the reason, when it is not). `ended` is
// called for each node changed or refused on the way; `done` once all
// have ended.
void ApplyRestorePlan(Engine& engine, RestorePlan& plan, const ReadOptions& read,
                      const std::function<void(NodeRestore&)>& ended, std::function<void()> done,
                      const std::function<bool()>& stop = {});

// After ApplyRestore: what went wrong (a refusal, changes not acknowledged,
// then the read-back's problems), one line each; empty when restored and
// verified.
std::vector<std::string> RestoreProblems(const NodeRestore& restore);
// The read-back's part alone: no answer, another node answering, settings
// still differing from the file.
std::vector<std::string> ReadBackProblems(const NodeRestore& restore);

}  // namespace varnok::rig
