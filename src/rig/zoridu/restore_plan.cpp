/*
 * Loads a backup, decides which nodes may be changed and in what order, then applies and verifies
 * the changes. PlanRestore matches entries to nodes by MAC, RefuseTakenAddresses marks each
 * conflict as a refusal or a movesAfter, and OrderChains sorts by those marks. ApplyRestorePlan
 * starts the nodes that wait for nothing, and a verified move starts the nodes waiting for it. The
 * steps share the NodeRestore records in plan.nodes, which must stay in place while callbacks hold
 * references to them.
 */
#include "rig/zoridu/restore_plan.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "common/text_format.h"

namespace varnok::rig {
namespace {

constexpr std::uintmax_t kLargestBackup = 16u << 20;  // far above any rig's

}  // namespace

std::optional<std::vector<BackupEntry>> LoadBackupFile(const std::string& file,
                                                       std::string* error) {
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(file, sizeError);
  std::ifstream in(file, std::ios::binary);
  // Tested before the size, which means nothing when file_size failed. Each failure writes through
  // error, so it must not be null.
  if (sizeError || !in) {
    *error = file + ": cannot be read";
    return std::nullopt;
  }
  // Checked before the contents are read, so an oversized file is never loaded; exactly 16 << 20 =
  // 16777216 bytes still passes.
  if (size > kLargestBackup) {
    *error = file + ": too large for a backup";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string reason;
  auto entries = ParseBackup(text.str(), &reason);
  if (!entries) *error = file + ": " + reason;
  return entries;
}

namespace {

// A new address that something else answers at now is refused before
// anything is sent, as is one the file gives two nodes: for a moment, or for
// good, two nodes would share it. A node whose new address is held by
// another node of the file that leaves it for a free one moves after that
// one; a swap (or any ring of moves) is refused with both named (moving one
// through a free address is left to the user, who knows which are free).
void RefuseTakenAddresses(const std::vector<AddressHolder>& holders,
                          const std::vector<Ipv4>& ownAddresses,
                          std::deque<NodeRestore>& restores) {
  // Groups the nodes by the address they move to. A node with no wanted address, or already at it,
  // is no mover. The pointers hold because nothing is added to or removed from restores in this
  // function.
  std::map<Ipv4, std::vector<NodeRestore*>> movingTo;
  for (NodeRestore& restore : restores) {
    const auto& to = restore.entry.wanted.address;
    if (to && *to != restore.found.address) movingTo[*to].push_back(&restore);
  }
  const auto refuse = [](NodeRestore& restore, const std::string& why) {
    // The first reason found is kept.
    if (restore.refusal.empty()) restore.refusal = why;
  };
  const auto restoreOf = [&](const Mac& mac) -> NodeRestore* {
    // Null when the MAC belongs to no node of the plan, such as a device the file does not list.
    const auto it = std::find_if(restores.begin(), restores.end(),
                                 [&](const NodeRestore& r) { return r.entry.mac == mac; });
    return it == restores.end() ? nullptr : &*it;
  };
  for (auto& [address, movers] : movingTo) {
    if (movers.size() > 1) {
      for (NodeRestore* mover : movers) {
        // With three movers, the first names the second and the other two name the first.
        const NodeRestore* other = mover == movers[0] ? movers[1] : movers[0];
        refuse(*mover, Format("the file gives %s to it and to %s", FormatIpv4(address).c_str(),
                              MacText(other->entry.mac).c_str()));
      }
      continue;
    }
    NodeRestore& mover = *movers.front();
    if (std::find(ownAddresses.begin(), ownAddresses.end(), address) != ownAddresses.end()) {
      refuse(mover, FormatIpv4(address) + " is an address of this PC");
      continue;
    }
    for (const AddressHolder& holder : holders) {
      // A node's own MAC at the target address is no obstacle to it.
      if (holder.address != address || holder.mac == mover.entry.mac) continue;
      const NodeRestore* leaving = restoreOf(holder.mac);
      // The holder must be at this address now and be given a different one by the file. If A goes
      // from .5 to .6 while B goes from .6 to .7, A moves after B. Whether B is itself refused may
      // not be known yet; the last loop below deals with that.
      if (leaving != nullptr && leaving->found.address == address &&
          leaving->entry.wanted.address && *leaving->entry.wanted.address != address) {
        mover.movesAfter = holder.mac;
        // The search goes on, since a second device at the same address may still refuse the
        // mover.
        continue;
      }
      refuse(mover,
             Format("%s is taken by %s", FormatIpv4(address).c_str(), MacText(holder.mac).c_str()));
      break;
    }
  }
  // A ring of moves never frees an address: every node of it is refused.
  std::vector<NodeRestore*> inRing;
  // Follows movesAfter from each node. Only a walk that returns to its own start marks a ring
  // member: if X waits for A while A and B swap, X is not in the ring, and the chain test ends its
  // walk.
  for (NodeRestore& restore : restores) {
    std::vector<const NodeRestore*> chain{&restore};
    for (const NodeRestore* next = &restore; next->movesAfter && next->refusal.empty();) {
      next = restoreOf(*next->movesAfter);
      if (next == &restore) inRing.push_back(&restore);
      if (next == nullptr || std::find(chain.begin(), chain.end(), next) != chain.end()) break;
      chain.push_back(next);
    }
  }
  // Needs movesAfter to be set. It is set only for a holder that restoreOf found and that has a
  // wanted address, so both dereferences hold.
  const auto takenBy = [&](const NodeRestore& restore, const char* how) {
    const NodeRestore& holder = *restoreOf(*restore.movesAfter);
    return Format("%s is taken by %s, %s", FormatIpv4(*restore.entry.wanted.address).c_str(),
                  MacText(holder.entry.mac).c_str(),
                  Format(how, FormatIpv4(*holder.entry.wanted.address).c_str()).c_str());
  };
  // Refused only after all walks are done: a walk stops at a refused node, so refusing A at once
  // would hide that B is in the same ring.
  for (NodeRestore* restore : inRing) {
    refuse(*restore, takenBy(*restore,
                             "which the file moves to %s: move one of them to a free address "
                             "first"));
  }
  // A node after a refused one would land on an address still taken.
  for (bool changed = true; changed;) {
    changed = false;
    for (NodeRestore& restore : restores) {
      if (!restore.movesAfter || !restore.refusal.empty()) continue;
      if (restoreOf(*restore.movesAfter)->refusal.empty()) continue;
      refuse(restore, takenBy(restore, "whose own move to %s is refused"));
      changed = true;
    }
  }
}

// The nodes in an order they may be changed in: each after the node whose
// address it takes.
void OrderChains(std::deque<NodeRestore>& restores) {
  // Each pass places the nodes whose predecessor is already placed. For A after B, B after C, then
  // C, the passes place C, B and A in turn.
  std::deque<NodeRestore> ordered;
  std::vector<bool> placed(restores.size(), false);
  const auto isPlaced = [&](const Mac& mac) -> bool {
    for (std::size_t i = 0; i < restores.size(); ++i) {
      if (restores[i].entry.mac == mac) return placed[i];
    }
    // A MAC outside the plan counts as placed, so that nothing waits for it.
    return true;
  };
  while (ordered.size() < restores.size()) {
    const std::size_t before = ordered.size();
    for (std::size_t i = 0; i < restores.size(); ++i) {
      const NodeRestore& restore = restores[i];
      const bool waits =
          restore.movesAfter && restore.refusal.empty() && !isPlaced(*restore.movesAfter);
      if (placed[i] || waits) continue;
      placed[i] = true;
      // Copied, not moved, because isPlaced still reads the MACs in restores.
      ordered.push_back(restore);
    }
    if (ordered.size() == before) break;  // only rings are left, and they are refused
  }
  // Replaces the elements, so pointers taken into restores before this are dead; movesAfter
  // survives because it holds a MAC.
  restores = std::move(ordered);
}

}  // namespace

RestorePlan PlanRestore(const std::vector<const BackupEntry*>& entries,
                        const std::vector<const NodeRecord*>& found,
                        const std::vector<AddressHolder>& others,
                        const std::vector<Ipv4>& ownAddresses) {
  std::vector<AddressHolder> holders;
  holders.reserve(found.size() + others.size());
  for (const NodeRecord* node : found) holders.push_back({node->address, node->mac});
  holders.insert(holders.end(), others.begin(), others.end());

  RestorePlan plan;
  for (const BackupEntry* entry : entries) {
    // Collects distinct addresses only: a node listed in both found and others at one address
    // counts once, while two addresses for one MAC leave the entry out of the plan.
    std::vector<Ipv4> answeredFrom;
    for (const AddressHolder& holder : holders) {
      if (holder.mac == entry->mac && std::find(answeredFrom.begin(), answeredFrom.end(),
                                                holder.address) == answeredFrom.end()) {
        answeredFrom.push_back(holder.address);
      }
    }
    if (answeredFrom.size() > 1) {
      plan.missing.push_back(
          Format("%s answers from %s and from %s: two devices share one MAC; neither was changed",
                 MacText(entry->mac).c_str(), FormatIpv4(answeredFrom[0]).c_str(),
                 FormatIpv4(answeredFrom[1]).c_str()));
      continue;
    }
    const auto node = std::find_if(found.begin(), found.end(), [&](const NodeRecord* candidate) {
      return candidate->mac == entry->mac;
    });
    // A node that was found but gave no answer goes to missing, with the address it was tried at.
    if (node == found.end() || !(*node)->Answered()) {
      plan.missing.push_back(
          MacText(entry->mac) + ": in the file, not found" +
          (node == found.end() ? "" : " (no answer at " + FormatIpv4((*node)->address) + ")"));
      continue;
    }
    NodeRestore& restore = plan.nodes.emplace_back();
    restore.entry = *entry;
    restore.found = **node;
    restore.differences = Differences(**node, entry->wanted);
  }
  // Must run before OrderChains, which reads the refusal and movesAfter set here.
  RefuseTakenAddresses(holders, ownAddresses, plan.nodes);
  OrderChains(plan.nodes);
  return plan;
}

std::vector<AddressHolder> HoldersOf(const RigInventory& rig) {
  std::vector<AddressHolder> holders;
  for (const Device& device : rig.devices()) holders.push_back({device.address, device.mac});
  return holders;
}

void ApplyRestore(Engine& engine, NodeRestore& restore, const ReadOptions& read,
                  std::function<void()> done, const std::function<bool()>& stop) {
  // Here done runs before this function returns, so callers must be ready for a callback during
  // the call.
  if (!restore.Changes()) {
    if (done) done();
    return;
  }
  const WantedSettings changes = WantedDifferences(restore.found, restore.entry.wanted);
  ApplySettings(
      engine, restore.found, changes, read.jobPort,
      [&engine, &restore, read, changes, done = std::move(done), stop](const ApplyResult& applied) {
        // Stored before stop is tested, so the result of the change in flight is kept even when
        // the read-back is skipped.
        restore.applied = applied;
        if (stop && stop()) {
          if (done) done();
          return;
        }
        // A node given a new address is read there, any other where it was found: after a move
        // from .5 to .6 the read goes to .6.
        ReadNode(engine, changes.address.value_or(restore.found.address), read, &restore.after,
                 done);
      },
      stop);
}

void ApplyRestorePlan(Engine& engine, RestorePlan& plan, const ReadOptions& read,
                      const std::function<void(NodeRestore&)>& ended, std::function<void()> done,
                      const std::function<bool()>& stop) {
  // Kept alive by the changes in flight; `start` reaches it by a plain
  // pointer, so that nothing holds itself.
  struct Run : std::enable_shared_from_this<Run> {
    std::size_t running = 0;
    std::function<void()> done;
    std::function<void(NodeRestore&)> start;
    void Finish() {
      // running counts the nodes in progress plus the hold taken below, so done runs when the last
      // of them finishes.
      if (--running == 0 && done) done();
    }
  };
  auto run = std::make_shared<Run>();
  run->done = std::move(done);
  std::deque<NodeRestore>& nodes = plan.nodes;
  Run* self = run.get();
  run->start = [&engine, &nodes, read, ended, stop, self](NodeRestore& restore) {
    ++self->running;
    // The callback's keep holds Run alive until the node has ended, which is what makes the plain
    // self pointer valid inside it.
    ApplyRestore(
        engine, restore, read,
        [&nodes, &restore, ended, stop, self, keep = self->shared_from_this()] {
          if (ended) ended(restore);
          // ReadBackProblems is also empty for a node that had nothing to change, so an answer is
          // required as well. Any setting that still differs, not just the address, counts as not
          // moved.
          const bool moved = restore.after.Answered() && ReadBackProblems(restore).empty();
          for (NodeRestore& waiting : nodes) {
            // A node without movesAfter never equals a MAC here and is skipped; it was started by
            // the loop below.
            if (waiting.movesAfter != restore.entry.mac || !waiting.refusal.empty()) continue;
            if (moved && !(stop && stop())) {
              self->start(waiting);
              continue;
            }
            waiting.refusal =
                stop && stop() ? std::string("the restore was interrupted before its turn")
                               : Format("%s did not leave %s", MacText(restore.entry.mac).c_str(),
                                        FormatIpv4(*waiting.entry.wanted.address).c_str());
            if (ended) ended(waiting);
          }
          // Comes after the loop, so a follower is counted before this node is taken off: running
          // goes from 1 to 2 and back to 1, and done waits for the follower.
          self->Finish();
        },
        stop);
  };
  // Held until every first node has started, so that one ending at once
  // does not end the run.
  ++run->running;
  for (NodeRestore& restore : nodes) {
    // Refused nodes are started too: ApplyRestore sends them nothing and finishes at once, which
    // is how they get reported through ended.
    if (!restore.movesAfter || !restore.refusal.empty()) run->start(restore);
  }
  run->Finish();
}

std::vector<std::string> RestoreProblems(const NodeRestore& restore) {
  // A refused node was sent nothing, so the refusal is its only problem.
  if (!restore.refusal.empty()) return {restore.refusal + "; nothing was sent to it"};
  std::vector<std::string> problems = restore.applied.failures;
  const std::vector<std::string> readBack = ReadBackProblems(restore);
  problems.insert(problems.end(), readBack.begin(), readBack.end());
  return problems;
}

std::vector<std::string> ReadBackProblems(const NodeRestore& restore) {
  std::vector<std::string> problems;
  // Without changes there was no read-back, so the after record must not be judged.
  if (!restore.Changes()) return problems;
  if (!restore.after.Answered()) {
    problems.push_back("no answer after the changes at " + FormatIpv4(restore.after.address) +
                       "; it may have vanished");
    return problems;
  }
  // A read-back counts only from the node itself.
  if (restore.after.mac != restore.entry.mac) {
    problems.push_back(FormatIpv4(restore.after.address) + " answers as " +
                       MacText(restore.after.mac) + ", not as the node");
    return problems;
  }
  // Compares against all the file wants, not just what was sent, so a setting that matched before
  // and differs now is reported too.
  for (const SettingDifference& d : Differences(restore.after, restore.entry.wanted)) {
    problems.push_back(Format("%s is %s, the file has %s", SettingName(d.setting), d.now.c_str(),
                              d.wanted.c_str()));
  }
  return problems;
}

}  // namespace varnok::rig
