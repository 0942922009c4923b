// varnok-cli restore FILE: puts a backup back. Nodes are matched by MAC;
// only the settings that differ are sent, the address last; then every node
// is read back and compared with the file.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>

#include "cli/artnet_commands.h"
#include "cli/commands.h"
#include "cli/interrupt_pipe.h"
#include "cli/refresh_run.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"
#include "net/network_interfaces.h"
#include "rig/zoridu/argument_checks.h"
#include "rig/zoridu/discovery.h"
#include "rig/zoridu/node_json.h"
#include "rig/zoridu/node_settings.h"
#include "rig/zoridu/restore_job.h"
#include "rig/zoridu/restore_plan.h"

namespace varnok::cli {

using namespace varnok::rig;

namespace {

struct RestoreOptions {
  std::string file;
  std::chrono::milliseconds wait{1000};
  bool dryRun = false;
  std::vector<std::string> only;
};

std::optional<std::vector<BackupEntry>> LoadBackup(const std::string& file) {
  std::string error;
  auto entries = LoadBackupFile(file, &error);
  if (!entries) Diagnostic(error);
  return entries;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// After an interrupt: for each node, what it confirmed, what failed and what
// was never sent.
int ReportInterruptedRestore(const std::deque<NodeRestore>& restores, int status) {
  for (const NodeRestore& restore : restores) {
    if (!restore.Changes()) continue;
    const std::string mac = MacText(restore.entry.mac);
    const ApplyResult& a = restore.applied;
    std::vector<std::string> left = a.failures;
    left.insert(left.end(), a.notSent.begin(), a.notSent.end());
    std::printf("%s: changed: %s; not changed: %s\n", mac.c_str(),
                a.acknowledged.empty() ? "nothing" : Joined(a.acknowledged).c_str(),
                left.empty() ? "nothing" : Joined(left).c_str());
  }
  return status;
}

void PrintDifferences(const NodeRestore& restore) {
  std::printf("%s at %s:", MacText(restore.entry.mac).c_str(),
              FormatIpv4(restore.found.address).c_str());
  if (restore.differences.empty()) {
    std::printf(" as in the file\n");
    return;
  }
  std::printf("\n");
  for (const SettingDifference& d : restore.differences) {
    std::printf("  %-12s %s -> %s\n", SettingName(d.setting), d.now.c_str(), d.wanted.c_str());
  }
}

int RunRestore(const CommonOptions& common, const RestoreOptions& options) {
  const auto entries = LoadBackup(options.file);
  if (!entries) return kExitUsage;
  std::vector<Mac> only;
  for (const std::string& text : options.only) {
    std::string error;
    const auto mac = CheckMac(text, &error);
    if (!mac) {
      Diagnostic("--only: " + error);
      return kExitUsage;
    }
    const bool inFile = std::any_of(entries->begin(), entries->end(),
                                    [&](const BackupEntry& e) { return e.mac == *mac; });
    if (!inFile) {
      Diagnostic("--only: " + MacText(*mac) + " is not in " + options.file);
      return kExitUsage;
    }
    only.push_back(*mac);
  }
  const auto chosen = [&](const Mac& mac) {
    return only.empty() || std::find(only.begin(), only.end(), mac) != only.end();
  };
  std::map<Mac, const BackupEntry*> byMac;
  for (const BackupEntry& entry : *entries) {
    if (chosen(entry.mac)) byMac[entry.mac] = &entry;
  }

  // Other makers' nodes hold addresses too: none is given away.
  ArtNetOptions artNetOptions;
  artNetOptions.wait = options.wait;
  ArtNetSession artNet(common, artNetOptions);
  if (!artNet.Open()) {
    Diagnostic("Art-Net nodes could not be asked which addresses they hold; nothing was sent");
    return kExitUsage;
  }
  ToolEngine tool(common);
  if (!tool.Open()) return kExitUsage;
  Engine& engine = tool.engine();
  const ReadOptions read{common.nodePort, true};
  // Both kinds at once: what else answers, so that no node is moved onto it.
  RefreshAsk ask;
  ask.wait = options.wait;
  ask.autoPatch = read.autoPatch;
  ask.shouldRead = [&](const Mac& mac) { return byMac.contains(mac); };
  ask.artNetPort = &artNet.port();
  ask.ownAddresses = ReadOwnAddresses();
  const RefreshResult refreshed = RunRefresh(tool, common, std::move(ask));
  const DiscoveryResult& result = refreshed.ours;
  const RigInventory& rig = refreshed.inventory;
  std::vector<const BackupEntry*> wanted;
  wanted.reserve(byMac.size());
  for (const auto& [mac, entry] : byMac) wanted.push_back(entry);
  std::vector<const NodeRecord*> found;
  found.reserve(result.nodes.size());
  for (const NodeRecord& node : result.nodes) found.push_back(&node);
  RestoreJob job(wanted, found, rig, ReadOwnAddresses());
  const RestorePlan& plan = job.plan();
  const std::deque<NodeRestore>& restores = plan.nodes;

  bool allAsInFile = plan.missing.empty();
  for (const std::string& missing : plan.missing) Diagnostic(missing);
  for (const NodeRestore& restore : restores) PrintDifferences(restore);
  // Nodes left out by --only are not reported: they were left out on purpose.
  for (const DiscoverReply& node : result.unread) {
    const bool inFile = std::any_of(entries->begin(), entries->end(),
                                    [&](const BackupEntry& e) { return e.mac == node.mac; });
    if (!inFile) {
      Diagnostic(MacText(node.mac) + " at " + FormatIpv4(node.address) +
                 ": found, not in the file; left as it is");
    }
  }
  for (const NodeRestore& restore : restores) {
    if (restore.refusal.empty()) continue;
    allAsInFile = false;
    Diagnostic(MacText(restore.entry.mac) + ": " + restore.refusal + "; nothing was sent to it");
  }

  if (options.dryRun) {
    if (!common.quiet) std::fprintf(stderr, "dry run: nothing was sent\n");
    return allAsInFile && job.WithDifferences() == 0 ? kExitOk : kExitFailed;
  }

  // Ctrl-C (or SIGTERM, SIGHUP) lets each node's change in flight end and
  // sends nothing more; the report says what was and was not changed.
  InterruptPipe interrupts;
  bool interrupted = false;
  if (interrupts.Install()) {
    engine.WatchReadable(interrupts.fd(), [&] {
      if (interrupts.Drain() > 0 && !interrupted) {
        interrupted = true;
        Diagnostic("interrupted: each node's change in flight ends, nothing more is sent");
      }
    });
  }
  // Every node at once (a node taking another's address after that one has
  // left it): changes, then the read-back where the node should be.
  // A node whose turn never came is refused on the way, and said so.
  RestoreJob::Callbacks callbacks;
  callbacks.ended = [&](const NodeRestore& restore) {
    if (!job.RefusedOnTheWay(restore)) return;
    allAsInFile = false;
    Diagnostic(MacText(restore.entry.mac) + ": " + restore.refusal + "; nothing was sent to it");
  };
  callbacks.stop = [&interrupted] { return interrupted; };
  job.Start(engine, read, callbacks);
  engine.RunUntilIdleOr([&] { return interrupted && job.AllApplied(); });
  engine.WatchReadable(-1, {});
  if (interrupted) return ReportInterruptedRestore(restores, interrupts.ExitStatus());

  for (const NodeRestore& restore : restores) {
    if (!restore.Changes()) continue;
    const std::string mac = MacText(restore.entry.mac);
    // A change whose acknowledgement was lost still counts when the node,
    // read back, has it.
    for (const std::string& failure : restore.applied.failures) {
      Diagnostic(Format("%s: %s", mac.c_str(), failure.c_str()));
    }
    const std::vector<std::string> problems = ReadBackProblems(restore);
    if (problems.empty()) {
      std::printf("%s: restored and verified\n", mac.c_str());
      continue;
    }
    allAsInFile = false;
    for (const std::string& problem : problems)
      Diagnostic(Format("%s: %s", mac.c_str(), problem.c_str()));
  }
  return allAsInFile ? kExitOk : kExitFailed;
}

}  // namespace

void AddRestoreCommand(CommandLine& line) {
  auto options = std::make_shared<RestoreOptions>();
  CLI::App* command = line.app.add_subcommand(
      "restore",
      "Put a backup back: match nodes by MAC, apply the differences (the IP address last), "
      "verify");
  command->add_option("FILE", options->file, "A file written by backup")->required();
  command->add_flag("--dry-run", options->dryRun,
                    "Print the differences and send nothing that changes a node");
  // One MAC per --only (or several with commas), so that FILE may follow it.
  command
      ->add_option("--only", options->only,
                   "Restore only this node; repeat it, or separate MACs with commas")
      ->type_name("MAC")
      ->allow_extra_args(false)
      ->delimiter(',');
  AddMilliseconds(*command, "--wait", options->wait, "How long to collect answers");
  RunWhenChosen(line, *command, [&line, options] { return RunRestore(line.common, *options); });
  line.synopsis += "  restore FILE [--dry-run] [--only MAC]... [--wait MS]\n";
}

}  // namespace varnok::cli
