// varnok-cli discover: every node that answers, read and listed by MAC.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>

#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"
#include "rig/zoridu/discovery.h"
#include "rig/zoridu/discovery_run.h"
#include "rig/zoridu/node_json.h"

namespace varnok::cli {

using namespace varnok::rig;

namespace {

struct DiscoverOptions {
  std::chrono::milliseconds wait = rig::kDiscoveryWait;
  bool json = false;
};

// Succeeds only when at least one node was found, every listed node answered every question, and
// none clashes with another device. The listing is printed even when the run fails.
int RunDiscover(const CommonOptions& common, const DiscoverOptions& options) {
  ToolEngine tool(common);
  if (!tool.Open()) return kExitUsage;
  const DiscoveryResult result = tool.DiscoverWithProgress(options.wait, false);

  // Every device that answered: those read, and those that could not be
  // read as themselves (a second MAC on one address), with their clashes.
  std::deque<NodeRecord> unread;
  const RigInventory& rig = result.inventory;
  for (const Device& device : rig.devices()) {
    // MAC and address must both match. By MAC alone, a second device with the same MAC at another
    // address would count as read and drop out of the list.
    const bool read = std::any_of(result.nodes.begin(), result.nodes.end(), [&](const auto& n) {
      return n.mac == device.mac && n.address == device.address;
    });
    if (read || !rig.InDoubt(device)) continue;
    // Only the MAC and the address are known here; the other fields keep their defaults.
    NodeRecord& record = unread.emplace_back();
    record.mac = device.mac;
    record.address = device.address;
  }
  std::deque<NodeRecord> all = result.nodes;
  all.insert(all.end(), unread.begin(), unread.end());
  // These are pointers into all, so all must not change from here on.
  const std::vector<const NodeRecord*> nodes = SortedByMac(all);
  std::vector<std::vector<std::string>> clashes;
  bool clean = true;
  for (const NodeRecord* node : nodes) {
    // Every node gets an entry, empty or not, so that clashes[i] belongs to nodes[i] in both
    // outputs below.
    std::vector<std::string>& texts = clashes.emplace_back();
    if (const Device* device = rig.Find(DeviceKind::kZoridu, node->mac, node->address)) {
      for (const Clash& clash : rig.ClashesOf(*device)) texts.push_back(clash.text);
    }
    clean = clean && texts.empty();
  }
  // Starts as false for an empty list, so a run that finds nothing fails.
  bool complete = !nodes.empty();
  if (nodes.empty()) Diagnostic("no node answered");
  for (const NodeRecord* node : nodes) {
    for (const std::string& missing : node->unanswered) {
      Diagnostic(Format("%s at %s: no answer to the %s", MacText(node->mac).c_str(),
                        FormatIpv4(node->address).c_str(), missing.c_str()));
      complete = false;
    }
  }
  // Without any node this still prints an array, an empty one, so a reader of the JSON has
  // something to parse. The table is left out in that case.
  if (options.json) {
    nlohmann::json array = nlohmann::json::array();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      nlohmann::json entry = NodeJson(*nodes[i], false);
      // JSON carries all the clash texts of a node, and the key is absent when there are none; the
      // table has room for the first only.
      if (!clashes[i].empty()) entry["clash"] = clashes[i];
      array.push_back(std::move(entry));
    }
    std::printf("%s\n", DumpJson(array).c_str());
  } else if (!nodes.empty()) {
    // Left empty when no node clashes. Otherwise it has one cell for each node, blank for those
    // without a clash, in the order of nodes.
    std::vector<std::string> column;
    if (!clean) {
      for (const auto& texts : clashes) column.push_back(texts.empty() ? "" : texts.front());
    }
    std::printf("%s", NodeTable(nodes, column).c_str());
  }
  // Two devices on one MAC or one address: every one is listed, and the
  // warnings above say what is wrong.
  return complete && clean ? kExitOk : kExitFailed;
}

}  // namespace

// The parser writes into options after this function has returned, so the lambda holds a share of
// them to keep them alive until the command runs.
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
