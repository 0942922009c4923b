/*
 * Loads a backup, pairs its entries with the nodes found, sends each node its differences and
 * judges the read-back. PlanRestore first collects who holds which address, then makes one
 * NodeRestore per usable entry, and last checks the new addresses against both. ApplyRestore fills
 * `applied` and `after` in that same record from callbacks, and RestoreProblems reads them, so it
 * has a result to report only once `done` has run.
 */
#include "rig/restore_plan.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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
  if (sizeError || !in) {
    *error = file + ": cannot be read";
    return std::nullopt;
  }
  // Tested before the contents are read into memory. The limit itself still passes: 16 << 20 is
  // 16777216 bytes, and one byte more is refused.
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
// good, two nodes would share it. A swap of two nodes' addresses is refused
// with both named (moving one through a free address is left to the user,
// who knows which addresses are free).
void RefuseTakenAddresses(const std::vector<AddressHolder>& holders,
                          std::deque<NodeRestore>& restores) {
  // Only restores that really change address are grouped here. The pointers stay valid because
  // nothing is added to or removed from the deque while they are in use.
  std::map<Ipv4, std::vector<NodeRestore*>> movingTo;
  for (NodeRestore& restore : restores) {
    const auto& to = restore.entry.wanted.address;
    if (to && *to != restore.found.address) movingTo[*to].push_back(&restore);
  }
  // The first reason stays; a later one does not overwrite it.
  const auto refuse = [](NodeRestore& restore, const std::string& why) {
    if (restore.refusal.empty()) restore.refusal = why;
  };
  for (auto& [address, movers] : movingTo) {
    if (movers.size() > 1) {
      for (NodeRestore* mover : movers) {
        const NodeRestore* other = mover == movers[0] ? movers[1] : movers[0];
        refuse(*mover, Format("the file gives %s to it and to %s", FormatIpv4(address).c_str(),
                              MacText(other->entry.mac).c_str()));
      }
      continue;
    }
    NodeRestore& mover = *movers.front();
    for (const AddressHolder& holder : holders) {
      // A holder with the mover's own MAC is the node itself and does not block it.
      if (holder.address != address || holder.mac == mover.entry.mac) continue;
      std::string why =
          Format("%s is taken by %s", FormatIpv4(address).c_str(), MacText(holder.mac).c_str());
      const auto holderRestore =
          std::find_if(restores.begin(), restores.end(),
                       [&](const NodeRestore& r) { return r.entry.mac == holder.mac; });
      // With A moving from .5 to .6 and B from .6 to .5, A finds B at .6 and sees that the file
      // sends B to .5, so the hint is added; B's turn gives the mirrored text. A holder that the
      // file leaves at this address gets the plain "is taken by" message.
      if (holderRestore != restores.end() && holderRestore->entry.wanted.address &&
          *holderRestore->entry.wanted.address != address) {
        why += Format(", which the file moves to %s: move one of them to a free address first",
                      FormatIpv4(*holderRestore->entry.wanted.address).c_str());
      }
      refuse(mover, why);
      break;
    }
  }
}

}  // namespace

RestorePlan PlanRestore(const std::vector<const BackupEntry*>& entries,
                        const std::vector<const NodeRecord*>& found,
                        const std::vector<AddressHolder>& others) {
  // Both lists count, since a device in either one can occupy a wanted address or show a MAC
  // answering from a second place.
  std::vector<AddressHolder> holders;
  holders.reserve(found.size() + others.size());
  for (const NodeRecord* node : found) holders.push_back({node->address, node->mac});
  holders.insert(holders.end(), others.begin(), others.end());

  RestorePlan plan;
  for (const BackupEntry* entry : entries) {
    std::vector<Ipv4> answeredFrom;
    for (const AddressHolder& holder : holders) {
      // Only distinct addresses are collected, so a device listed in both `found` and `others` at
      // one address is not mistaken for two.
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
    // Two cases end here: no record at all, or a record of a node that did not answer, where the
    // message adds the address that was tried.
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
  // Runs after the loop because it looks up whether the holder of an address is itself being
  // moved, which needs every restore in place.
  RefuseTakenAddresses(holders, plan.nodes);
  return plan;
}

void ApplyRestore(Engine& engine, NodeRestore& restore, const ReadOptions& read,
                  std::function<void()> done, const std::function<bool()>& stop) {
  // With nothing to send, `done` runs before this function returns; callers must be ready for that
  // as well as for a later call.
  if (!restore.Changes()) {
    if (done) done();
    return;
  }
  const WantedSettings changes = WantedDifferences(restore.found, restore.entry.wanted);
  ApplySettings(
      engine, restore.found, changes, read.jobPort,
      [&engine, &restore, read, changes, done = std::move(done), stop](const ApplyResult& applied) {
        restore.applied = applied;
        // Stopping at this point skips the read-back but still calls `done`; `restore.after` is
        // then not filled in.
        if (stop && stop()) {
          if (done) done();
          return;
        }
        ReadNode(engine, changes.address.value_or(restore.found.address), read, &restore.after,
                 done);
      },
      stop);
}

std::vector<std::string> RestoreProblems(const NodeRestore& restore) {
  // A refusal is the whole report, as there are no sent changes or read-back to describe.
  if (!restore.refusal.empty()) return {restore.refusal + "; nothing was sent to it"};
  std::vector<std::string> problems = restore.applied.failures;
  const std::vector<std::string> readBack = ReadBackProblems(restore);
  problems.insert(problems.end(), readBack.begin(), readBack.end());
  return problems;
}

// The checks run from coarse to fine: without an answer, or with an answer from another MAC,
// comparing settings would say nothing about this node, so either one ends the list.
std::vector<std::string> ReadBackProblems(const NodeRestore& restore) {
  std::vector<std::string> problems;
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
  // Compares with everything the file wants, not just the changes sent, so a setting that matched
  // before the restore and differs now is reported too.
  for (const SettingDifference& d : Differences(restore.after, restore.entry.wanted)) {
    problems.push_back(Format("%s is %s, the file has %s", SettingName(d.setting), d.now.c_str(),
                              d.wanted.c_str()));
  }
  return problems;
}

}  // namespace varnok::rig
