// varnok-cli: discover, show, set, back up and restore Pellion Zoridu nodes
// from the command line. The arguments are read here; each command lives in
// its own file.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>

#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "common/version.h"
#include "rig/zoridu/argument_checks.h"

using namespace varnok::cli;
using varnok::rig::CheckInterfaceName;

namespace {

constexpr const char* kCommandsTitle = "Commands (varnok-cli COMMAND --help describes each):\n";
constexpr const char* kCommandsNote =
    "NODE is an IP address or a MAC such as 00:50:C2:00:00:10. Options before the\n"
    "command (--timeout, --quiet, --interface) may also follow it.\n\n";

constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0    done: every node answered and, for set and restore, reads back as asked;\n"
    "       for upgrade, every node flashed and started (ok)\n"
    "  1    a node was not found, did not answer, or differs from what was asked\n"
    "       (restore --dry-run: something would change; upgrade: a node not ok),\n"
    "       or what it wrote to standard output or a backup file was lost\n"
    "  2    a bad argument or file, or port 9999 in use (close Varnok first)\n"
    "  130  upgrade or restore interrupted with Ctrl-C (143: SIGTERM, 129: SIGHUP)\n";

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardDescriptors();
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
  app.add_option("--artnet-local-port", common.artNetLocalPort)->group("");
  app.add_option("--artnet-node-port", common.artNetNodePort)->group("");

  CommandLine line{app, common, {}, {}};
  for (const auto addCommand : kCommandRegistry) addCommand(line);

  // Set last, so that each command's help shows only the exit statuses.
  app.footer(kCommandsTitle + line.synopsis + kCommandsNote + kExitStatuses);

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
  if (!line.chosen) return kExitUsage;
  int status = line.chosen();
  // What a command printed and could not deliver is a failed run.
  std::string lost;
  if (!FlushStandardOutput(&lost)) {
    Diagnostic("standard output: " + lost + "; what the command wrote there was lost");
    if (status == kExitOk) status = kExitFailed;
  }
  return status;
}
