/*
 * Chooses the nodes that can go into a backup and writes them as one JSON document. One
 * BackupNodesOf sifts a discovery result and records why nodes are missing or partial; the other
 * takes nodes already chosen. Write accepts the result of either and uses its `complete` flag,
 * together with the scope and the target, to decide whether an existing file may be replaced.
 */
#include "rig/zoridu/backup_job.h"

#include <algorithm>
#include <filesystem>

#include "common/text_format.h"
#include "rig/zoridu/node_json.h"

namespace varnok::rig {

BackupNodes BackupNodesOf(const DiscoveryResult& result) {
  BackupNodes backup;
  const RigInventory& rig = result.inventory;
  backup.devices = rig.devices().size();
  for (const NodeRecord* node : SortedByMac(result.nodes)) {
    const Device* device = rig.Find(DeviceKind::kZoridu, node->mac, node->address);
    if (device != nullptr && rig.InDoubt(*device)) continue;  // named below
    for (const std::string& missing : node->unanswered) {
      backup.problems.push_back(Format("%s at %s: no answer to the %s", MacText(node->mac).c_str(),
                                       FormatIpv4(node->address).c_str(), missing.c_str()));
      backup.complete = false;
    }
    // A node can have left some requests unanswered and still count as answered; it is then saved,
    // though the backup is marked incomplete.
    if (node->Answered()) backup.nodes.push_back(node);
  }
  for (const Device& device : rig.devices()) {
    const std::vector<Clash> clashes = rig.ClashesOf(device);
    if (clashes.empty()) continue;
    backup.problems.push_back(
        Format("%s at %s: left out of the backup, it cannot be told apart: %s",
               MacText(device.mac).c_str(), FormatIpv4(device.address).c_str(),
               clashes.front().text.c_str()));
    backup.complete = false;
  }
  // An empty backup is never complete, even when no problem was recorded.
  if (backup.nodes.empty()) backup.complete = false;
  return backup;
}

BackupNodes BackupNodesOf(std::vector<const NodeRecord*> chosen) {
  BackupNodes backup;
  std::sort(chosen.begin(), chosen.end(),
            [](const NodeRecord* a, const NodeRecord* b) { return a->mac < b->mac; });
  // Counted before the move below, which takes the contents of `chosen`.
  backup.devices = chosen.size();
  backup.nodes = std::move(chosen);
  backup.complete = !backup.nodes.empty();
  return backup;
}

// Keeps the prepared writer in `output_` for Write, which calls this itself if there is none yet.
bool BackupJob::CheckTarget(std::string* error, bool* cannotWrite) {
  output_ = SafeFileWriter::Prepare(file_, error, cannotWrite);
  return output_.has_value();
}

BackupResult BackupJob::Write(const BackupNodes& nodes, const std::string& time) {
  BackupResult result;
  // With no nodes chosen, this returns before the target is even prepared.
  if (nodes.nodes.empty() && scope_ == BackupScope::kChosenNodes) return result;
  if (!output_ && !CheckTarget(&result.error)) {
    result.outcome = BackupOutcome::kBadTarget;
    return result;
  }
  result.toStream = output_->IsStream();
  // A whole-rig backup without nodes still goes out as a document on a stream, but a file is not
  // touched.
  if (nodes.nodes.empty() && !result.toStream) return result;
  std::error_code noFile;
  // A partial backup of the whole rig must not replace an existing file, which may hold more
  // nodes. It is still written to a stream or a new file, and chosen nodes skip this test.
  if (!nodes.complete && scope_ == BackupScope::kWholeRig && !result.toStream &&
      std::filesystem::exists(output_->Target(), noFile)) {
    result.outcome = BackupOutcome::kFileKept;
    return result;
  }
  const std::string document = DumpJson(BackupJson(nodes.nodes, time)) + "\n";
  if (!output_->Write(document, &result.error)) {
    result.outcome = BackupOutcome::kNotWrittenWhole;
    return result;
  }
  result.outcome = BackupOutcome::kWritten;
  result.written = nodes.nodes.size();
  return result;
}

}  // namespace varnok::rig
