// varnok-cli restore FILE: puts a backup back. Nodes are matched by MAC;
// only the settings that differ are sent, the address last; then every node
// is read back and compared with the file.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "cli/commands.h"
#include "cli/interrupt_pipe.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"
#include "rig/argument_checks.h"
#include "rig/discovery.h"
#include "rig/node_json.h"
#include "rig/node_settings.h"
#include "rig/restore_plan.h"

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

struct NodeRestore {
  const BackupEntry* entry = nullptr;
  const NodeRecord* found = nullptr;
  std::vector<SettingDifference> differences;
  ApplyResult applied;
  NodeRecord after;
  bool refused = false;  // nothing is sent to it
};

// True once every node's changes have ended (sent, failed or left).
bool AllApplied(const std::deque<NodeRestore>& restores) {
  return std::all_of(restores.begin(), restores.end(), [](const NodeRestore& r) {
    return r.differences.empty() || r.refused || r.applied.address != 0;
  });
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
    if (restore.differences.empty() || restore.refused) continue;
    const std::string mac = MacText(restore.entry->mac);
    const ApplyResult& a = restore.applied;
    std::printf("%s: changed: %s; not changed: %s\n", mac.c_str(),
                a.acknowledged.empty() ? "nothing" : Joined(a.acknowledged).c_str(),
                a.failures.empty() && a.notSent.empty()
                    ? "nothing"
                    : Joined([&] {
                        std::vector<std::string> left = a.failures;
                        left.insert(left.end(), a.notSent.begin(), a.notSent.end());
                        return left;
                      }())
                          .c_str());
  }
  return status;
}

// A new address that another device answers at now is refused before
// anything is sent, as is one the file gives two nodes: for a moment, or for
// good, two nodes would share it. A swap of two nodes' addresses is refused
// with both named (moving one through a free address is left to the user,
// who knows which addresses are free).
void RefuseTakenAddresses(const DiscoveryResult& result, std::deque<NodeRestore>& restores,
                          bool* allAsInFile) {
  std::map<Ipv4, std::vector<Mac>> holders;
  for (const NodeRecord& node : result.nodes) holders[node.address].push_back(node.mac);
  for (const DiscoverReply& node : result.unread) holders[node.address].push_back(node.mac);
  for (const AddressClash& clash : result.clashes) holders[clash.address].push_back(clash.second);
  std::map<Ipv4, std::vector<NodeRestore*>> movingTo;
  for (NodeRestore& restore : restores) {
    const auto& to = restore.entry->wanted.address;
    if (to && *to != restore.found->address) movingTo[*to].push_back(&restore);
  }
  const auto refuse = [&](NodeRestore& restore, const std::string& why) {
    if (restore.refused) return;
    restore.refused = true;
    *allAsInFile = false;
    Diagnostic(MacText(restore.entry->mac) + ": " + why + "; nothing was sent to it");
  };
  for (auto& [address, movers] : movingTo) {
    if (movers.size() > 1) {
      for (NodeRestore* mover : movers) {
        const NodeRestore* other = mover == movers[0] ? movers[1] : movers[0];
        refuse(*mover, Format("the file gives %s to it and to %s", FormatIpv4(address).c_str(),
                              MacText(other->entry->mac).c_str()));
      }
      continue;
    }
    NodeRestore& mover = *movers.front();
    for (const Mac& holder : holders[address]) {
      if (holder == mover.entry->mac) continue;
      std::string why =
          Format("%s is taken by %s", FormatIpv4(address).c_str(), MacText(holder).c_str());
      const auto holderRestore =
          std::find_if(restores.begin(), restores.end(),
                       [&](const NodeRestore& r) { return r.entry->mac == holder; });
      if (holderRestore != restores.end() && holderRestore->entry->wanted.address &&
          *holderRestore->entry->wanted.address != address) {
        why += Format(", which the file moves to %s: move one of them to a free address first",
                      FormatIpv4(*holderRestore->entry->wanted.address).c_str());
      }
      refuse(mover, why);
      break;
    }
  }
}

void PrintDifferences(const NodeRestore& restore) {
  std::printf("%s at %s:", MacText(restore.entry->mac).c_str(),
              FormatIpv4(restore.found->address).c_str());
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

  ToolEngine tool(common);
  if (!tool.Open()) return kExitUsage;
  Engine& engine = tool.engine();
  const ReadOptions read{common.nodePort, true};
  const DiscoveryResult result = tool.DiscoverWithProgress(
      options.wait, read.autoPatch, [&](const Mac& mac) { return byMac.contains(mac); });

  bool allAsInFile = true;
  std::deque<NodeRestore> restores;
  for (const auto& [fileMac, entry] : byMac) {
    const Mac& mac = fileMac;  // a plain reference, which the lambda below can capture
    if (result.Cloned(mac)) {
      const std::vector<Ipv4> at = result.AddressesOf(mac);
      Diagnostic(
          Format("%s answers from %s and from %s: two devices share one MAC; neither "
                 "was changed",
                 MacText(mac).c_str(), FormatIpv4(at[0]).c_str(), FormatIpv4(at[1]).c_str()));
      allAsInFile = false;
      continue;
    }
    const auto found = std::find_if(result.nodes.begin(), result.nodes.end(),
                                    [&](const NodeRecord& node) { return node.mac == mac; });
    if (found == result.nodes.end() || !found->Answered()) {
      Diagnostic(MacText(mac) + ": in the file, not found" +
                 (found == result.nodes.end()
                      ? ""
                      : " (no answer at " + FormatIpv4(found->address) + ")"));
      allAsInFile = false;
      continue;
    }
    NodeRestore& restore = restores.emplace_back();
    restore.entry = entry;
    restore.found = &*found;
    restore.differences = Differences(*found, entry->wanted);
    PrintDifferences(restore);
  }
  // Nodes left out by --only are not reported: they were left out on purpose.
  for (const DiscoverReply& node : result.unread) {
    const bool inFile = std::any_of(entries->begin(), entries->end(),
                                    [&](const BackupEntry& e) { return e.mac == node.mac; });
    if (!inFile) {
      Diagnostic(MacText(node.mac) + " at " + FormatIpv4(node.address) +
                 ": found, not in the file; left as it is");
    }
  }

  RefuseTakenAddresses(result, restores, &allAsInFile);

  if (options.dryRun) {
    const bool anyDifference =
        std::any_of(restores.begin(), restores.end(),
                    [](const NodeRestore& r) { return !r.differences.empty(); });
    if (!common.quiet) std::fprintf(stderr, "dry run: nothing was sent\n");
    return allAsInFile && !anyDifference ? kExitOk : kExitFailed;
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
  // Every node at once: changes, then the read-back where the node should be.
  for (NodeRestore& restore : restores) {
    if (restore.differences.empty() || restore.refused) continue;
    const WantedSettings changes = WantedDifferences(*restore.found, restore.entry->wanted);
    ApplySettings(
        engine, *restore.found, changes, common.nodePort,
        [&engine, &restore, &interrupted, read, changes](const ApplyResult& applied) {
          restore.applied = applied;
          if (!interrupted) {
            ReadNode(engine, changes.address.value_or(restore.found->address), read,
                     &restore.after);
          }
        },
        [&interrupted] { return interrupted; });
  }
  engine.RunUntilIdleOr([&] { return interrupted && AllApplied(restores); });
  engine.WatchReadable(-1, {});
  if (interrupted) return ReportInterruptedRestore(restores, interrupts.ExitStatus());

  for (const NodeRestore& restore : restores) {
    if (restore.differences.empty() || restore.refused) continue;
    const std::string mac = MacText(restore.entry->mac);
    for (const std::string& failure : restore.applied.failures) {
      Diagnostic(Format("%s: %s", mac.c_str(), failure.c_str()));
    }
    if (!restore.after.Answered()) {
      Diagnostic(mac + ": no answer after the changes at " + FormatIpv4(restore.after.address) +
                 "; it may have vanished");
      allAsInFile = false;
      continue;
    }
    if (restore.after.mac != restore.entry->mac) {
      Diagnostic(Format("%s: %s answers as %s, not as the node", mac.c_str(),
                        FormatIpv4(restore.after.address).c_str(),
                        MacText(restore.after.mac).c_str()));
      allAsInFile = false;
      continue;
    }
    const auto still = Differences(restore.after, restore.entry->wanted);
    if (still.empty()) {
      std::printf("%s: restored and verified\n", mac.c_str());
      continue;
    }
    allAsInFile = false;
    for (const SettingDifference& d : still) {
      Diagnostic(Format("%s: %s is %s, the file has %s", mac.c_str(), SettingName(d.setting),
                        d.now.c_str(), d.wanted.c_str()));
    }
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
