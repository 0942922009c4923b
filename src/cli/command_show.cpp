// varnok-cli show NODE: one node, with its AutoPatch settings and firmware.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "rig/zoridu/node_json.h"
#include "rig/zoridu/node_lookup.h"

namespace varnok::cli {

using namespace varnok::rig;

namespace {

// Checks the typed name, opens the tool's socket, reads that single node and prints it as JSON or
// as a listing. Parsing fills the options first; the run happens later through the callback
// registered with the command line. A node that answers only part of what it was asked is still
// printed, but the exit status then reports failure.
struct ShowOptions {
  std::string node;
  std::chrono::milliseconds wait{1000};
  bool json = false;
};

int RunShow(const CommonOptions& common, const ShowOptions& options) {
  std::string error;
  // The name is checked before the socket is opened, so a mistyped argument is reported even when
  // the port is taken.
  const auto name = CheckNodeName(options.node, &error);
  if (!name) {
    Diagnostic(error);
    return kExitUsage;
  }
  ToolEngine tool(common);
  if (!tool.Open()) return kExitUsage;
  // Passes an empty inventory, where the set command passes the Art-Net devices it found.
  const auto node = ReadNamedNode(tool.engine(), *name, options.wait,
                                  ReadOptions{common.nodePort, true}, {}, &error);
  if (!node) {
    Diagnostic(error);
    return kExitFailed;
  }
  // Each missing answer goes out as a diagnostic, apart from the printed node.
  for (const std::string& missing : node->unanswered) Diagnostic("no answer to the " + missing);
  if (options.json) {
    std::printf("%s\n", DumpJson(NodeJson(*node, true)).c_str());
  } else {
    std::printf("%s", NodeListing(*node).c_str());
  }
  return node->unanswered.empty() ? kExitOk : kExitFailed;
}

}  // namespace

void AddShowCommand(CommandLine& line) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* command = line.app.add_subcommand(
      "show", "Show one node, with its AutoPatch settings and firmware version");
  command->add_option("NODE", options->node, "The node's IP address or MAC (00:50:C2:00:00:10)")
      ->required();
  AddMilliseconds(*command, "--wait", options->wait, "How long to look for a node named by MAC");
  command->add_flag("--json", options->json, "Print a JSON object");
  RunWhenChosen(line, *command, [&line, options] { return RunShow(line.common, *options); });
  line.synopsis += "  show NODE [--wait MS] [--json]\n";
}

}  // namespace varnok::cli
