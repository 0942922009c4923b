// varnok-cli: discover, show, set, back up and restore Pellion Zoridu nodes
// from the command line. The arguments are read here; each command lives in
// its own file.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>

#include "cli/artnet_commands.h"
#include "cli/commands.h"
#include "common/version.h"
#include "rig/argument_checks.h"
#include "rig/setting_table.h"

using namespace varnok::cli;
using varnok::rig::CheckInterfaceName;

namespace {

constexpr const char* kCommands =
    "Commands (varnok-cli COMMAND --help describes each):\n"
    "  discover [--wait MS] [--json]\n"
    "  show NODE [--wait MS] [--json]\n"
    "  set NODE [--wait MS] [--ip A] [--netmask M] [--broadcast B] [--server S]\n"
    "           [--gateway G] [--artnet-port P] [--universe U] [--outputs LIST]\n"
    "  backup [-o FILE] [--wait MS]\n"
    "  restore FILE [--dry-run] [--only MAC]... [--wait MS]\n"
    "  upgrade FILE (NODE... | --all) [--jobs N] [--deadline SECONDS] [--yes] [--json]\n"
    "          [--wait MS]\n"
    "  artnet (list | set NODE ... | locate NODE | rdm NODE ...): any maker's Art-Net nodes\n"
    "NODE is an IP address or a MAC such as 00:50:C2:00:00:10. Options before the\n"
    "command (--timeout, --quiet, --interface) may also follow it.\n\n";

constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0    done: every node answered and, for set and restore, reads back as asked;\n"
    "       for upgrade, every node flashed and started (ok)\n"
    "  1    a node was not found, did not answer, or differs from what was asked\n"
    "       (restore --dry-run: something would change; upgrade: a node not ok)\n"
    "  2    a bad argument or file, or port 9999 in use (close Varnok first)\n"
    "  130  upgrade or restore interrupted with Ctrl-C (143: SIGTERM, 129: SIGHUP)\n";

// Milliseconds as CLI11 reads them into a count.
void AddMilliseconds(CLI::App& app, const std::string& name, std::chrono::milliseconds& into,
                     const std::string& description) {
  app.add_option_function<unsigned>(
         name, [&into](unsigned ms) { into = std::chrono::milliseconds(ms); }, description)
      ->type_name("MS")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->check(CLI::Range(1u, 600000u))
      ->default_str(std::to_string(into.count()));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Discovers, shows, changes, backs up, restores and upgrades Pellion Zoridu Ethernet DMX "
      "nodes.\n"
      "Tables and JSON go to standard output; progress and diagnostics to standard error.",
      "varnok-cli"};
  app.footer(kExitStatuses);
  app.set_version_flag("--version", std::string("varnok-cli ") + varnok::kVersion,
                       "Print the version and exit");
  app.require_subcommand(1);
  app.fallthrough();

  CommonOptions common;
  AddMilliseconds(app, "--timeout", common.timeout,
                  "How long to wait for each answer; every request is tried 3 times");
  app.add_flag("-q,--quiet", common.quiet, "No progress on standard error");
  app.add_option("--interface", common.interfaceName,
                 "Send the discovery broadcast out of this interface only (as the window's Network "
                 "menu names them); without it, out of every interface that can broadcast")
      ->type_name("NAME");
  // For tests that run beside other programs using the real ports.
  app.add_option("--local-port", common.localPort)->group("");
  app.add_option("--node-port", common.nodePort)->group("");

  DiscoverOptions discover;
  CLI::App* discoverCommand =
      app.add_subcommand("discover", "List every node that answers, with its settings, by MAC");
  AddMilliseconds(*discoverCommand, "--wait", discover.wait, "How long to collect answers");
  discoverCommand->add_flag("--json", discover.json, "Print a JSON array instead of a table");

  ShowOptions show;
  CLI::App* showCommand =
      app.add_subcommand("show", "Show one node, with its AutoPatch settings and firmware version");
  showCommand->add_option("NODE", show.node, "The node's IP address or MAC (00:50:C2:00:00:10)")
      ->required();
  AddMilliseconds(*showCommand, "--wait", show.wait, "How long to look for a node named by MAC");
  showCommand->add_flag("--json", show.json, "Print a JSON object");

  SetOptions set;
  CLI::App* setCommand = app.add_subcommand(
      "set", "Change settings of one node, read it back and print each before and after");
  setCommand->add_option("NODE", set.node, "The node's IP address or MAC")->required();
  AddMilliseconds(*setCommand, "--wait", set.wait, "How long to look for a node named by MAC");
  for (const varnok::rig::SettingRow& row : varnok::rig::SettingRows()) {
    if (!row.option.name) continue;
    setCommand->add_option(row.option.name, set.values[row.setting], row.option.help)
        ->type_name(row.option.typeName);
  }

  BackupOptions backup;
  CLI::App* backupCommand = app.add_subcommand(
      "backup", "Read every node into one JSON document (network, Art-Net, outputs, AutoPatch)");
  backupCommand
      ->add_option("-o,--output", backup.file,
                   "Write to FILE (- for standard output, the default); a file is replaced only "
                   "when every node answered, a FIFO or device is written as it is")
      ->type_name("FILE");
  AddMilliseconds(*backupCommand, "--wait", backup.wait, "How long to collect answers");

  RestoreOptions restore;
  CLI::App* restoreCommand = app.add_subcommand(
      "restore",
      "Put a backup back: match nodes by MAC, apply the differences (the IP address last), "
      "verify");
  restoreCommand->add_option("FILE", restore.file, "A file written by backup")->required();
  restoreCommand->add_flag("--dry-run", restore.dryRun,
                           "Print the differences and send nothing that changes a node");
  // One MAC per --only (or several with commas), so that FILE may follow it.
  restoreCommand
      ->add_option("--only", restore.only,
                   "Restore only this node; repeat it, or separate MACs with commas")
      ->type_name("MAC")
      ->allow_extra_args(false)
      ->delimiter(',');
  AddMilliseconds(*restoreCommand, "--wait", restore.wait, "How long to collect answers");

  UpgradeOptions upgrade;
  CLI::App* upgradeCommand = app.add_subcommand(
      "upgrade", "Flash firmware into many nodes at once and report each node's result");
  upgradeCommand->add_option("FILE", upgrade.file, "The firmware (.srec, .srec3)")->required();
  upgradeCommand->add_option("NODE", upgrade.nodes, "The nodes' IP addresses or MACs")
      ->type_name("NODE...");
  upgradeCommand->add_flag("--all", upgrade.all, "Every node that answers discovery");
  upgradeCommand->add_option("--jobs", upgrade.jobs, "Uploads at once")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1000}))
      ->default_str("8");
  upgradeCommand
      ->add_option_function<unsigned>(
          "--deadline", [&upgrade](unsigned s) { upgrade.deadline = std::chrono::seconds(s); },
          "Seconds one node's upload may take before it is stopped")
      ->type_name("SECONDS")
      ->check(CLI::Range(1u, 86400u))
      ->default_str("600");
  upgradeCommand->add_flag("-y,--yes", upgrade.yes,
                           "Do not ask before flashing (needed without a terminal)");
  upgradeCommand->add_flag("--json", upgrade.json, "Print the report as a JSON array");
  AddMilliseconds(*upgradeCommand, "--wait", upgrade.wait, "How long to collect answers");

  ArtNetGroup artNet(app, common);

  // Set last, so that each command's help shows only the exit statuses.
  app.footer(std::string(kCommands) + kExitStatuses);

  // A closed output pipe is a failed write, not the end of an upgrade that
  // would leave nodes in their bootloader.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    // CLI11 says only that a command is missing when the word is not one.
    const std::vector<std::string> left = app.remaining();
    if (app.get_subcommands().empty() && !left.empty() && !left.front().starts_with("-")) {
      std::fprintf(stderr, "varnok-cli: unknown command \"%s\" (see varnok-cli --help)\n",
                   left.front().c_str());
    } else {
      std::fprintf(stderr, "varnok-cli: %s (see varnok-cli --help)\n", error.what());
    }
    return kExitUsage;
  }

  if (!common.interfaceName.empty()) {
    std::string error;
    if (!CheckInterfaceName(common.interfaceName, &error)) {
      std::fprintf(stderr, "varnok-cli: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  if (*discoverCommand) return RunDiscover(common, discover);
  if (*showCommand) return RunShow(common, show);
  if (*setCommand) return RunSet(common, set);
  if (*backupCommand) return RunBackup(common, backup);
  if (*restoreCommand) return RunRestore(common, restore);
  if (*upgradeCommand) return RunUpgrade(common, upgrade);
  if (artNet.Chosen()) return artNet.Run();
  return kExitUsage;
}
