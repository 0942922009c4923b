// varnok-cli upgrade FILE (NODE... | --all): flashes many nodes at once,
// each with the window's upload machine pinned to its node's address, and
// reports every node's result.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt_pipe.h"
#include "cli/terminal_output.h"
#include "cli/upgrade_report.h"
#include "cli/upload_progress.h"
#include "common/text_format.h"
#include "jobproto/dmx_frames.h"
#include "rig/zoridu/node_json.h"
#include "rig/zoridu/upgrade_job.h"
#include "rig/zoridu/upgrade_targets.h"

namespace varnok::cli {

using namespace varnok::rig;
namespace {

// Flashes one firmware image into a group of nodes and prints a row for each target. Arguments,
// terminal and image are checked before the socket is opened; the search then has to come back
// without address or MAC clashes, and the user has to agree unless --yes was given. The found
// targets go into the job's fleet, whose results are joined back to the targets by order. Unless
// the flashing was interrupted, the nodes are then asked for their firmware again over the same
// engine, and the rows decide both the report and the exit status.
struct UpgradeOptions {
  std::string file;
  std::vector<std::string> nodes;
  bool all = false;
  std::size_t jobs = 8;
  // Far above a healthy 1 MiB upload (seconds), far below hours.
  std::chrono::seconds deadline{600};
  bool yes = false;
  bool json = false;
  std::chrono::milliseconds wait{1000};
};

// Dereferences both the MAC and the address unchecked, so it is called only for targets that were
// found.
std::string TargetName(const UpgradeTarget& target) {
  return MacText(*target.mac) + " " + FormatIpv4(*target.address);
}

// Written to standard error, which keeps standard output for the final table or JSON. Targets that
// were not found are neither counted nor listed; they appear later as rows of the report.
void ListTargets(const std::string& file, const FirmwareImage& image,
                 const std::vector<UpgradeTarget>& targets) {
  int found = 0;
  for (const UpgradeTarget& target : targets) found += target.found ? 1 : 0;
  std::fprintf(stderr, "%s: %d bytes to flash on %d node%s:\n", file.c_str(), image.length, found,
               found == 1 ? "" : "s");
  for (const UpgradeTarget& target : targets) {
    if (!target.found) continue;
    const std::string firmware = target.firmware ? VersionText(target.firmware->firmwareMajor,
                                                               target.firmware->firmwareMinor)
                                                 : "unknown";
    std::fprintf(stderr, "  %s  firmware %s\n", TargetName(target).c_str(), firmware.c_str());
  }
}

// Only "y", "Y" and "yes" agree; an empty line, "Yes" or end of input counts as a refusal.
bool Confirmed() {
  std::fprintf(stderr, "Flash these nodes? [y/N] ");
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

// The firmware each flashed node reports now, into its row; until
// `interrupted` holds.
void ReadFirmwareAgain(Engine& engine, std::uint16_t jobPort, std::vector<UpgradeRow>& rows,
                       const std::function<bool()>& interrupted) {
  // Each callback keeps a reference to its row, so the vector must not grow or be moved from until
  // the engine has run. Rows without an address, not found or never started are skipped, as
  // nothing was flashed there; failed uploads are still asked.
  for (UpgradeRow& row : rows) {
    if (!row.ip || row.result == UpgradeResult::kNotFound ||
        row.result == UpgradeResult::kNotStarted) {
      continue;
    }
    engine.Enqueue(*row.ip,
                   Request{*row.ip,
                           jobPort,
                           BuildGetAutoPatch(),
                           {ReplyKind::kAutoPatchReply},
                           0,
                           "AutoPatch request"},
                   [&row](const Outcome& outcome) {
                     // Without a reply `after` stays empty, and the upload's own result is left as
                     // it was.
                     if (const Datagram* reply = outcome.Find(ReplyKind::kAutoPatchReply)) {
                       row.after = std::get<AutoPatchReply>(ParseDmxReply(reply->bytes));
                     }
                   });
  }
  engine.RunUntilIdleOr(interrupted);
}

// An interruption outranks the rows' results. Otherwise a single row that is not kOk, including a
// node that was never found, makes the whole run fail.
int ExitStatusOf(const std::vector<UpgradeRow>& rows, int interruptedStatus) {
  if (interruptedStatus != 0) return interruptedStatus;
  for (const UpgradeRow& row : rows) {
    if (row.result != UpgradeResult::kOk) return kExitFailed;
  }
  return kExitOk;
}

// Sorts the unfinished nodes into two lists: those stopped by an interrupt or the deadline, which
// need another run, and those whose upload never began. Other failures are left to the report
// itself.
void ReportLeftInBootloader(const std::vector<UpgradeRow>& rows) {
  std::string names;
  std::string notStarted;
  for (const UpgradeRow& row : rows) {
    if (!row.mac || !row.ip) continue;
    const std::string name = MacText(*row.mac) + " (" + FormatIpv4(*row.ip) + ")";
    if (row.result == UpgradeResult::kInterrupted || row.result == UpgradeResult::kDeadline) {
      names += " " + name;
    }
    if (row.result == UpgradeResult::kNotStarted) notStarted += " " + name;
  }
  if (!names.empty()) {
    Diagnostic("left in their bootloader, run the upgrade on them again:" + names);
  }
  if (!notStarted.empty()) Diagnostic("not flashed:" + notStarted);
}

int RunUpgrade(const CommonOptions& common, const UpgradeOptions& options) {
  // True when both sides agree: --all together with a node gives true == true, and neither of them
  // gives false == false. Only one of the two alone passes.
  if (options.all == !options.nodes.empty()) {
    Diagnostic("upgrade: name the nodes to flash, or --all (not both)");
    return kExitUsage;
  }
  std::vector<NodeName> names;
  for (const std::string& text : options.nodes) {
    std::string error;
    const auto name = CheckNodeName(text, &error);
    if (!name) {
      Diagnostic(error);
      return kExitUsage;
    }
    names.push_back(*name);
  }
  // Asked for this early so that a script without --yes stops before the file is loaded or any
  // node is contacted.
  if (!options.yes && ::isatty(STDIN_FILENO) != 1) {
    Diagnostic("upgrade: without a terminal to confirm on, --yes is required");
    return kExitUsage;
  }
  // One image for every node, read-only while they are flashed.
  std::string why;
  std::unique_ptr<FirmwareImage> image = LoadUpgradeImage(options.file, &why);
  if (!image) {
    Diagnostic(options.file + ": " + why);
    return kExitUsage;
  }

  ToolEngine tool(common);
  if (!tool.Open()) return kExitUsage;
  Engine& engine = tool.engine();
  const TargetSearch search = FindUpgradeTargets(engine, names, options.wait, common.nodePort);
  for (const AddressClash& clash : search.clashes) {
    Diagnostic(
        Format("%s answers as %s and as %s: give each node an address of its own; nothing "
               "was flashed",
               FormatIpv4(clash.address).c_str(), MacText(clash.first).c_str(),
               MacText(clash.second).c_str()));
  }
  for (const MacClash& clash : search.macClashes) {
    Diagnostic(
        Format("%s answers from %s and from %s: two devices share one MAC; nothing was "
               "flashed",
               MacText(clash.mac).c_str(), FormatIpv4(clash.first).c_str(),
               FormatIpv4(clash.second).c_str()));
  }
  // Tested after both loops, so that every clash of either kind is printed before the command
  // gives up.
  if (!search.clashes.empty() || !search.macClashes.empty()) return kExitFailed;
  if (search.targets.empty()) {
    Diagnostic("no node answered");
    return kExitFailed;
  }
  // The list is left out only when --yes and quiet are both set; the question below would mean
  // little without it, so quiet alone does not hide it.
  if (!options.yes || !common.quiet) ListTargets(options.file, *image, search.targets);
  if (!options.yes && !Confirmed()) {
    Diagnostic("nothing was flashed");
    return kExitFailed;
  }

  UploadProgress progress(common.quiet, ::isatty(STDERR_FILENO) == 1);
  // The image moves into the job here, so `image` is null from now on; the listing above had to
  // come first.
  UpgradeJob job(engine, tool.port(), std::move(image),
                 UpgradeSettings{common.nodePort, options.jobs, options.deadline}, progress);
  UploadFleet& fleet = job.fleet();
  // Only found targets are added, in search order. The loop that builds the rows relies on this
  // same order and condition.
  for (const UpgradeTarget& target : search.targets) {
    if (target.found) fleet.Add(TargetName(target), *target.address);
  }
  InterruptPipe interrupts;
  bool readInterrupted = false;
  bool flashing = true;
  if (interrupts.Install()) {
    // One handler serves both phases: while flashing, the count of signals goes to the fleet,
    // which decides how to stop; afterwards a signal only ends the second reading of the firmware.
    engine.WatchReadable(interrupts.fd(), [&] {
      const int count = interrupts.Drain();
      if (flashing) {
        fleet.Interrupt(count);
      } else if (count > 0) {
        readInterrupted = true;
      }
    });
  }
  const bool interrupted = fleet.Run();
  // Must change before the firmware is read again, or a signal would still go to the finished
  // fleet instead of setting readInterrupted.
  flashing = false;

  std::vector<UpgradeRow> rows;
  const std::vector<NodeUpgrade> flashed = job.Results();
  // Counts found targets only. With targets A found, B not found and C found, A takes flashed[0]
  // and C takes flashed[1], while B keeps kNotFound. Advancing it for B would give C the wrong
  // slot.
  std::size_t slot = 0;
  for (const UpgradeTarget& target : search.targets) {
    UpgradeRow row{target.mac,      target.address, UpgradeResult::kNotFound, 0, 0, 0,
                   target.firmware, std::nullopt};
    if (target.found) {
      const NodeUpgrade& done = flashed[slot++];
      row.result = done.result;
      row.seconds = done.seconds;
      row.bootloader = done.bootloader;
      row.bytes = done.bytes;
    }
    rows.push_back(row);
  }
  // After Ctrl-C the user wants the report, not more waiting; a Ctrl-C
  // while the firmware is read again stops that at once.
  if (!interrupted) {
    ReadFirmwareAgain(engine, common.nodePort, rows, [&] { return readInterrupted; });
  }
  // The handler refers to locals of this function, so it is taken off the engine once nothing more
  // will be run.
  engine.WatchReadable(-1, {});

  if (options.json) {
    std::printf("%s\n", DumpJson(UpgradeJson(rows)).c_str());
  } else {
    std::printf("%s", UpgradeTable(rows).c_str());
  }
  // Pushes the report out before the diagnostics that follow on standard error, so the two keep
  // their order when they share a terminal.
  std::fflush(stdout);
  ReportLeftInBootloader(rows);
  // An interruption in either phase yields the signal's status; 0 tells ExitStatusOf to judge by
  // the rows.
  return ExitStatusOf(rows, interrupted || readInterrupted ? interrupts.ExitStatus() : 0);
}

}  // namespace

void AddUpgradeCommand(CommandLine& line) {
  auto options = std::make_shared<UpgradeOptions>();
  CLI::App* command = line.app.add_subcommand(
      "upgrade", "Flash firmware into many nodes at once and report each node's result");
  command->add_option("FILE", options->file, "The firmware (.srec, .srec3)")->required();
  // Not marked as required, because --all may stand in its place; RunUpgrade checks that exactly
  // one of them was given.
  command->add_option("NODE", options->nodes, "The nodes' IP addresses or MACs")
      ->type_name("NODE...");
  command->add_flag("--all", options->all, "Every node that answers discovery");
  // The default text is only shown in the help and has to be kept equal to the initial value in
  // UpgradeOptions; the same goes for --deadline.
  command->add_option("--jobs", options->jobs, "Uploads at once")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1000}))
      ->default_str("8");
  // Taken as a plain number and converted by the function, with the range check limiting it to
  // between one second and one day (86400 seconds).
  command
      ->add_option_function<unsigned>(
          "--deadline", [options](unsigned s) { options->deadline = std::chrono::seconds(s); },
          "Seconds one node's upload may take before it is stopped")
      ->type_name("SECONDS")
      ->check(CLI::Range(1u, 86400u))
      ->default_str("600");
  command->add_flag("-y,--yes", options->yes,
                    "Do not ask before flashing (needed without a terminal)");
  command->add_flag("--json", options->json, "Print the report as a JSON array");
  AddMilliseconds(*command, "--wait", options->wait, "How long to collect answers");
  // The callback runs after this function has returned, so it holds a share of the options that
  // the parser fills; `line` is held by reference and must outlive it.
  RunWhenChosen(line, *command, [&line, options] { return RunUpgrade(line.common, *options); });
  line.synopsis +=
      "  upgrade FILE (NODE... | --all) [--jobs N] [--deadline SECONDS] [--yes] [--json]\n"
      "          [--wait MS]\n";
}

}  // namespace varnok::cli
