// varnok-cli backup: every node's settings in one JSON document, by MAC.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "rig/zoridu/backup_job.h"
#include "rig/zoridu/discovery.h"
#include "rig/zoridu/node_json.h"

namespace varnok::cli {

using namespace varnok::rig;

namespace {

struct BackupOptions {
  std::string file = "-";  // "-": standard output
  std::chrono::milliseconds wait{1000};
};

int RunBackup(const CommonOptions& common, const BackupOptions& options) {
  // Where the backup goes is checked first, so a bad name costs no waiting;
  // the file itself is written only at the end, and only after a good run.
  // A folder that takes no file fails the run as a full disk does.
  BackupJob job(options.file, BackupScope::kWholeRig);
  std::string error;
  bool cannotWrite = false;
  if (!job.CheckTarget(&error, &cannotWrite)) {
    Diagnostic(options.file + ": " + error);
    return cannotWrite ? kExitFailed : kExitUsage;
  }
  ToolEngine tool(common);
  if (!tool.Open()) return kExitUsage;
  const DiscoveryResult result = tool.DiscoverWithProgress(options.wait, true);
  const BackupNodes nodes = BackupNodesOf(result);
  for (const std::string& problem : nodes.problems) Diagnostic(problem);
  if (nodes.nodes.empty()) {
    Diagnostic(nodes.devices == 0 ? "no node answered" : "no node could be backed up");
  }
  const BackupResult written = job.Write(nodes, UtcTimeText());
  switch (written.outcome) {
    case BackupOutcome::kBadTarget:  // checked above
    case BackupOutcome::kNoNode:
      Diagnostic(options.file + " was left as it was");
      return kExitFailed;
    case BackupOutcome::kFileKept:
      Diagnostic(options.file +
                 " was left as it was: a backup file is replaced only when every node "
                 "answered and was told apart");
      return kExitFailed;
    case BackupOutcome::kNotWrittenWhole:
      Diagnostic((options.file == "-" ? std::string("standard output") : options.file) + ": " +
                 written.error + "; the backup was not written whole");
      return kExitFailed;
    case BackupOutcome::kWritten:
      break;
  }
  if (!written.toStream && !common.quiet) {
    std::fprintf(stderr, "%zu nodes written to %s\n", written.written, options.file.c_str());
  }
  return nodes.complete ? kExitOk : kExitFailed;
}

}  // namespace

void AddBackupCommand(CommandLine& line) {
  auto options = std::make_shared<BackupOptions>();
  CLI::App* command = line.app.add_subcommand(
      "backup", "Read every node into one JSON document (network, Art-Net, outputs, AutoPatch)");
  command
      ->add_option("-o,--output", options->file,
                   "Write to FILE (- for standard output, the default); a file there is replaced "
                   "only when every node answered, a FIFO or device is written as it is")
      ->type_name("FILE");
  AddMilliseconds(*command, "--wait", options->wait, "How long to collect answers");
  RunWhenChosen(line, *command, [&line, options] { return RunBackup(line.common, *options); });
  line.synopsis += "  backup [-o FILE] [--wait MS]\n";
}

}  // namespace varnok::cli
