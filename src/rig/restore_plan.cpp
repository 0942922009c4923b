#include "rig/restore_plan.h"

#include <filesystem>
#include <fstream>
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

RestorePlan PlanRestore(const std::vector<const BackupEntry*>& entries,
                        const std::vector<const NodeRecord*>& found) {
  RestorePlan plan;
  for (const BackupEntry* entry : entries) {
    const NodeRecord* node = nullptr;
    for (const NodeRecord* candidate : found) {
      if (candidate->mac == entry->mac) {
        node = candidate;
        break;
      }
    }
    if (!node || !node->Answered()) {
      plan.missing.push_back(MacText(entry->mac) + ": in the file, not found" +
                             (node ? " (no answer at " + FormatIpv4(node->address) + ")" : ""));
      continue;
    }
    // A new address another node answers at is refused before anything is
    // sent: for a moment, or for good, two nodes would share it.
    const auto& to = entry->wanted.address;
    const NodeRecord* holder = nullptr;
    for (const NodeRecord* other : found) {
      if (to && *to != node->address && other->address == *to && other->mac != entry->mac) {
        holder = other;
      }
    }
    if (holder) {
      plan.missing.push_back(MacText(entry->mac) + ": " + FormatIpv4(*to) + " is taken by " +
                             MacText(holder->mac) + "; nothing is sent to it");
      continue;
    }
    NodeRestore& restore = plan.nodes.emplace_back();
    restore.entry = *entry;
    restore.found = *node;
    restore.differences = Differences(*node, entry->wanted);
  }
  return plan;
}

void ApplyRestore(Engine& engine, NodeRestore& restore, const ReadOptions& read,
                  std::function<void()> done) {
  if (restore.differences.empty()) {
    if (done) done();
    return;
  }
  const WantedSettings changes = WantedDifferences(restore.found, restore.entry.wanted);
  ApplySettings(
      engine, restore.found, changes, read.jobPort,
      [&engine, &restore, read, changes, done = std::move(done)](const ApplyResult& applied) {
        restore.applied = applied;
        ReadNode(engine, changes.address.value_or(restore.found.address), read, &restore.after,
                 done);
      });
}

std::vector<std::string> RestoreProblems(const NodeRestore& restore) {
  std::vector<std::string> problems = restore.applied.failures;
  if (restore.differences.empty()) return problems;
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
  for (const SettingDifference& d : Differences(restore.after, restore.entry.wanted)) {
    problems.push_back(Format("%s is %s, the file has %s", SettingName(d.setting), d.now.c_str(),
                              d.wanted.c_str()));
  }
  return problems;
}

}  // namespace varnok::rig
