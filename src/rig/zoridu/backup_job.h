// A backup: which nodes go into it, the document, and the file, written
// only when that is safe. varnok-cli gives it what its discovery read, the
// rig window the rows the user chose; both write through it and say what
// it answers in their own way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/safe_file_writer.h"
#include "rig/zoridu/discovery.h"
#include "rig/zoridu/node_record.h"

namespace varnok::rig {

// The nodes a backup holds, sorted by MAC, and why it is not whole.
struct BackupNodes {
  std::vector<const NodeRecord*> nodes;
  // One line per request a node kept did not answer, then one per device
  // left out because it cannot be told apart from another.
  std::vector<std::string> problems;
  bool complete = true;     // every device answered everything and was told apart
  std::size_t devices = 0;  // every device that answered, kept or not
};

// One entry per device read and confirmed as itself; a device whose
// identity is in doubt (an address or a MAC shared with another device)
// is left out and named: restoring it could reach the other one. A node
// that never sent its settings reply has no MAC of its own to be kept
// under.
BackupNodes BackupNodesOf(const DiscoveryResult& result);
// The nodes point into the result: it must outlive them.
BackupNodes BackupNodesOf(DiscoveryResult&&) = delete;

// Nodes the caller chose and checked (the rig window's answering rows).
BackupNodes BackupNodesOf(std::vector<const NodeRecord*> chosen);

// What the backup is of, which decides what an incomplete one may do.
enum class BackupScope {
  // The rig as a whole: with no node a stream still gets an empty document,
  // and a file the user has is replaced only by a complete backup (it may
  // be the last good one).
  kWholeRig,
  // The rows the user chose and sees: the caller names those left out, and
  // with none to back up nothing is written anywhere.
  kChosenNodes,
};

enum class BackupOutcome {
  kWritten,
  kBadTarget,        // the path leads nowhere a backup can go
  kNoNode,           // nothing written: no node to back up
  kFileKept,         // nothing written: incomplete, and the user's file is there
  kNotWrittenWhole,  // the write failed; a regular file was left as it was
};

struct BackupResult {
  BackupOutcome outcome = BackupOutcome::kNoNode;
  std::size_t written = 0;  // nodes in the document written
  std::string error;        // why, for kBadTarget and kNotWrittenWhole
  bool toStream = false;    // standard output, a FIFO or a device
};

class BackupJob {
 public:
  BackupJob(std::string file, BackupScope scope) : file_(std::move(file)), scope_(scope) {}

  // Where the backup goes, checked before any waiting; false with the reason.
  // `cannotWrite`, when given, is set for a folder that takes no file (read
  // only): a failure of the run, as a full disk is, not a wrong name.
  bool CheckTarget(std::string* error, bool* cannotWrite = nullptr);
  // Builds the document (timed `time`) and writes it, as the scope allows.
  BackupResult Write(const BackupNodes& nodes, const std::string& time);

 private:
  std::string file_;
  BackupScope scope_;
  std::optional<SafeFileWriter> output_;
};

}  // namespace varnok::rig
