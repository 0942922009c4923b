// varnok-cli discover: every node that answers, read and listed by MAC.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"
#include "rig/discovery.h"
#include "rig/node_json.h"

namespace varnok::cli {

using namespace varnok::rig;

namespace {

struct DiscoverOptions {
  std::chrono::milliseconds wait{1000};
  bool json = false;
};

int RunDiscover(const CommonOptions& common, const DiscoverOptions& options) {
  ToolEngine tool(common);
  if (!tool.Open()) return kExitUsage;
  const DiscoveryResult result = tool.DiscoverWithProgress(options.wait, false);

  const std::vector<const NodeRecord*> nodes = SortedByMac(result.nodes);
  bool complete = !nodes.empty();
  if (nodes.empty()) Diagnostic("no node answered");
  for (const NodeRecord* node : nodes) {
    for (const std::string& missing : node->unanswered) {
      Diagnostic(Format("%s at %s: no answer to the %s", MacText(node->mac).c_str(),
                        FormatIpv4(node->address).c_str(), missing.c_str()));
      complete = false;
    }
  }
  if (options.json) {
    nlohmann::json array = nlohmann::json::array();
    for (const NodeRecord* node : nodes) array.push_back(NodeJson(*node, false));
    std::printf("%s\n", DumpJson(array).c_str());
  } else if (!nodes.empty()) {
    std::printf("%s", NodeTable(nodes).c_str());
  }
  // Two devices on one MAC or one address: the table shows what answered,
  // the warnings above say what is wrong with it.
  const bool clean = result.clashes.empty() && result.macClashes.empty();
  return complete && clean ? kExitOk : kExitFailed;
}

}  // namespace

void AddDiscoverCommand(CommandLine& line) {
  auto options = std::make_shared<DiscoverOptions>();
  CLI::App* command = line.app.add_subcommand(
      "discover", "List every node that answers, with its settings, by MAC");
  AddMilliseconds(*command, "--wait", options->wait, "How long to collect answers");
  command->add_flag("--json", options->json, "Print a JSON array instead of a table");
  RunWhenChosen(line, *command, [&line, options] { return RunDiscover(line.common, *options); });
  line.synopsis += "  discover [--wait MS] [--json]\n";
}

}  // namespace varnok::cli
