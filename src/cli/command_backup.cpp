// varnok-cli backup: every node's settings in one JSON document, by MAC.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "common/safe_file_writer.h"
#include "common/text_format.h"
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
  std::string error;
  bool cannotWrite = false;
  const std::optional<SafeFileWriter> output =
      SafeFileWriter::Prepare(options.file, &error, &cannotWrite);
  if (!output) {
    Diagnostic(options.file + ": " + error);
    return cannotWrite ? kExitFailed : kExitUsage;
  }
  ToolEngine tool(common);
  if (!tool.Open()) return kExitUsage;
  const DiscoveryResult result = tool.DiscoverWithProgress(options.wait, true);

  // One entry per device read and confirmed as itself; a device whose
  // identity is in doubt (an address or a MAC shared with another device)
  // is left out and named: restoring it could reach the other one.
  std::vector<const NodeRecord*> nodes;
  bool complete = true;
  const RigInventory& rig = result.inventory;
  for (const NodeRecord* node : SortedByMac(result.nodes)) {
    const Device* device = rig.Find(DeviceKind::kZoridu, node->mac, node->address);
    const std::vector<Clash> clashes = device ? rig.ClashesOf(*device) : std::vector<Clash>{};
    if (!clashes.empty()) continue;  // named below, with every other device in doubt
    for (const std::string& missing : node->unanswered) {
      Diagnostic(Format("%s at %s: no answer to the %s", MacText(node->mac).c_str(),
                        FormatIpv4(node->address).c_str(), missing.c_str()));
      complete = false;
    }
    // A node that never sent its settings reply has no MAC of its own to be
    // kept under.
    if (node->Answered()) nodes.push_back(node);
  }
  for (const Device& device : rig.devices()) {
    const std::vector<Clash> clashes = rig.ClashesOf(device);
    if (clashes.empty()) continue;
    Diagnostic(Format("%s at %s: left out of the backup, it cannot be told apart: %s",
                      MacText(device.mac).c_str(), FormatIpv4(device.address).c_str(),
                      clashes.front().text.c_str()));
    complete = false;
  }
  if (nodes.empty()) {
    Diagnostic(rig.devices().empty() ? "no node answered" : "no node could be backed up");
    if (!output->IsStream()) {
      Diagnostic(options.file + " was left as it was");
      return kExitFailed;
    }
    complete = false;
  }
  // What was read is worth keeping, but never in place of a file the user
  // has: that may be the last good backup.
  std::error_code noFile;
  if (!complete && !output->IsStream() && std::filesystem::exists(output->Target(), noFile)) {
    Diagnostic(options.file +
               " was left as it was: a backup file is replaced only when every node "
               "answered and was told apart");
    return kExitFailed;
  }
  const std::string document = DumpJson(BackupJson(nodes, UtcTimeText())) + "\n";
  if (!output->Write(document, &error)) {
    Diagnostic((options.file == "-" ? std::string("standard output") : options.file) + ": " +
               error + "; the backup was not written whole");
    return kExitFailed;
  }
  if (!output->IsStream() && !common.quiet) {
    std::fprintf(stderr, "%zu nodes written to %s\n", nodes.size(), options.file.c_str());
  }
  return complete ? kExitOk : kExitFailed;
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
