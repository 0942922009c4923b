// varnok-cli set NODE: sends each asked change with the window's frames,
// reads the node back and prints each setting before and after.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "cli/artnet_commands.h"
#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"
#include "rig/zoridu/argument_checks.h"
#include "rig/zoridu/node_lookup.h"
#include "rig/zoridu/node_settings.h"
#include "rig/zoridu/setting_table.h"

namespace varnok::cli {

using namespace varnok::rig;

namespace {

struct SetOptions {
  std::string node;
  std::chrono::milliseconds wait{1000};
  // What was typed for each setting's option.
  std::map<Setting, std::optional<std::string>> values;
};

// The asked settings, each checked; nothing (with the reason) on the first
// that is not valid.
std::optional<WantedSettings> CheckAsked(const SetOptions& options, std::string* error) {
  WantedSettings wanted;
  for (const SettingRow& row : SettingRows()) {
    const auto typed = options.values.find(row.setting);
    if (typed == options.values.end() || !typed->second) continue;
    if (!row.check(*typed->second, &wanted, error)) return std::nullopt;
  }
  if (wanted.address && wanted.netmask &&
      !CheckAddressInSubnet(*wanted.address, *wanted.netmask, error)) {
    return std::nullopt;
  }
  return wanted;
}

// The address and netmask the node will have, when either is asked for,
// must still name a host of its subnet; nothing more can be known when the
// node did not say its netmask.
bool FitsTheNodesSubnet(const NodeRecord& node, const WantedSettings& wanted, std::string* error) {
  if (!wanted.address && !wanted.netmask) return true;
  const std::optional<Ipv4> netmask =
      wanted.netmask ? wanted.netmask
                     : (node.settings ? std::optional(node.settings->netmask) : std::nullopt);
  if (!netmask) return true;
  return CheckAddressInSubnet(wanted.address.value_or(node.address), *netmask, error);
}

bool AsksAnything(const WantedSettings& w) {
  return std::any_of(SettingRows().begin(), SettingRows().end(),
                     [&w](const SettingRow& row) { return row.asked(w); });
}

int RunSet(const CommonOptions& common, const SetOptions& options) {
  std::string error;
  const auto name = CheckNodeName(options.node, &error);
  const auto wanted = name ? CheckAsked(options, &error) : std::nullopt;
  if (!name || !wanted) {
    Diagnostic(error);
    return kExitUsage;
  }
  if (!AsksAnything(*wanted)) {
    Diagnostic("set: nothing to set (see varnok-cli set --help)");
    return kExitUsage;
  }
  ToolEngine tool(common);
  if (!tool.Open()) return kExitUsage;
  Engine& engine = tool.engine();
  const ReadOptions read{common.nodePort, false};
  std::optional<NodeRecord> before;
  // Other makers' nodes may share the node's address or hold the new one.
  bool asked = false;
  const RigInventory artNet = FindArtNetDevices(common, options.wait, &asked);
  if (!asked) {
    Diagnostic(
        "Art-Net nodes could not be asked whether they share the node's address; "
        "nothing was sent");
    return kExitUsage;
  }
  if (wanted->address) {
    auto found =
        FindNodeToReaddress(engine, *name, *wanted->address, options.wait, read, artNet, &error);
    if (found && !found->note.empty()) Diagnostic(found->note);
    if (found) before = std::move(found->node);
  } else {
    before = ReadNamedNode(engine, *name, options.wait, read, artNet, &error);
  }
  if (!before) {
    Diagnostic(error + "; nothing was sent");
    return kExitFailed;
  }
  if (!FitsTheNodesSubnet(*before, *wanted, &error)) {
    Diagnostic(error);
    return kExitUsage;
  }

  ApplyResult applied;
  const WantedSettings sent = WantedDifferences(*before, *wanted);
  ApplySettings(engine, *before, sent, common.nodePort,
                [&](const ApplyResult& result) { applied = result; });
  engine.Run();
  for (const std::string& failure : applied.failures) Diagnostic(failure);

  // Read back where the node was asked to be, whether or not it said so.
  NodeRecord after;
  ReadNode(engine, wanted->address.value_or(before->address), read, &after);
  engine.Run();
  // Believed only when it is the node that was changed.
  const bool sameNode = after.Answered() && after.mac == before->mac;
  if (after.Answered() && !sameNode) {
    Diagnostic(Format("%s answers as %s, not as %s", FormatIpv4(after.address).c_str(),
                      MacText(after.mac).c_str(), MacText(before->mac).c_str()));
  }

  std::printf("%s\n", MacText(before->mac).c_str());
  std::printf("  %-12s %-17s %s\n", "setting", "before", "after");
  bool allAsAsked = sameNode;
  // Changes go in this order, and none after one the node did not answer.
  bool silent = false;
  for (const SettingRow* row : SettingRowsInApplyOrder()) {
    const Setting setting = row->setting;
    const auto asked = row->text(*wanted);
    if (!asked) continue;
    const std::string was = NodeValueText(*before, setting).value_or("-");
    const std::optional<std::string> shown = NodeValueText(after, setting);
    const std::string now = !after.Answered() ? "no answer"
                            : !sameNode       ? "another node"
                                              : shown.value_or("-");
    // A node whose settings reply is too short to hold a value it has just
    // acknowledged has confirmed it the only way it can.
    const auto listed = [&setting](const std::vector<std::string>& names) {
      return std::find(names.begin(), names.end(), SettingName(setting)) != names.end();
    };
    const bool acknowledged = listed(applied.acknowledged);
    const bool unanswered = row->asked(sent) && listed(applied.unanswered);
    const bool neverSent = row->asked(sent) && silent;
    silent = silent || unanswered;
    const bool unshownButAcknowledged = sameNode && !shown && acknowledged;
    const bool asAsked = sameNode && (now == *asked || unshownButAcknowledged);
    allAsAsked = allAsAsked && asAsked;
    const std::string verdict = now == *asked            ? "ok"
                                : unshownButAcknowledged ? "acknowledged (not in its reply)"
                                : unanswered ? "not confirmed (the node did not answer the change)"
                                : neverSent  ? "not sent (the node had stopped answering)"
                                             : Format("DIFFERS (asked %s)", asked->c_str());
    std::printf("  %-12s %-17s %-17s %s\n", SettingName(setting), was.c_str(), now.c_str(),
                verdict.c_str());
  }
  return allAsAsked ? kExitOk : kExitFailed;
}

// "  set NODE [--wait MS] [--ip A] ...", an option for each setting, wrapped
// within 80 columns.
std::string SetSynopsis() {
  constexpr std::size_t kWidth = 80;
  const std::string indent(11, ' ');
  std::string text = "  set NODE [--wait MS]";
  std::size_t column = text.size();
  for (const SettingRow& row : SettingRows()) {
    if (!row.option.name) continue;
    const std::string item = std::string("[") + row.option.name + " " + row.option.typeName + "]";
    if (column + 1 + item.size() > kWidth) {
      text += "\n" + indent;
      column = indent.size();
    } else {
      text += ' ';
      ++column;
    }
    text += item;
    column += item.size();
  }
  return text + "\n";
}

}  // namespace

void AddSetCommand(CommandLine& line) {
  auto options = std::make_shared<SetOptions>();
  CLI::App* command = line.app.add_subcommand(
      "set", "Change settings of one node, read it back and print each before and after");
  command->add_option("NODE", options->node, "The node's IP address or MAC")->required();
  AddMilliseconds(*command, "--wait", options->wait, "How long to look for a node named by MAC");
  for (const SettingRow& row : SettingRows()) {
    if (!row.option.name) continue;
    command->add_option(row.option.name, options->values[row.setting], row.option.help)
        ->type_name(row.option.typeName);
  }
  RunWhenChosen(line, *command, [&line, options] { return RunSet(line.common, *options); });
  line.synopsis += SetSynopsis();
}

}  // namespace varnok::cli
