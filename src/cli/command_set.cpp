// varnok-cli set NODE: sends each asked change with the window's frames,
// reads the node back and prints each setting before and after.
#include <cstdio>

#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"
#include "rig/argument_checks.h"
#include "rig/node_lookup.h"
#include "rig/node_settings.h"

namespace varnok::cli {

using namespace varnok::rig;

namespace {

// The asked settings, each checked; nothing (with the reason) on the first
// that is not valid.
std::optional<WantedSettings> CheckAsked(const SetOptions& options, std::string* error) {
  WantedSettings wanted;
  const auto address = [&](const std::optional<std::string>& text, Setting setting,
                           std::optional<Ipv4>* into) {
    if (!text) return true;
    *into = CheckAddressSetting(setting, *text, error);
    return into->has_value();
  };
  const auto number = [&](const std::optional<std::string>& text, auto check, auto* into) {
    if (!text) return true;
    *into = check(*text, error);
    return into->has_value();
  };
  if (!address(options.ip, Setting::kAddress, &wanted.address) ||
      !address(options.netmask, Setting::kNetmask, &wanted.netmask) ||
      !address(options.broadcast, Setting::kBroadcast, &wanted.broadcast) ||
      !address(options.server, Setting::kServer, &wanted.server) ||
      !address(options.gateway, Setting::kGateway, &wanted.gateway) ||
      !number(options.artNetPort, CheckArtNetPort, &wanted.artNetPort) ||
      !number(options.universe, CheckUniverse, &wanted.universe) ||
      !number(options.outputs, CheckOutputs, &wanted.outputBits)) {
    return std::nullopt;
  }
  return wanted;
}

bool AsksAnything(const WantedSettings& w) {
  return w.address || w.netmask || w.broadcast || w.server || w.gateway || w.artNetPort ||
         w.universe || w.outputBits;
}

}  // namespace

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
  UdpEndpoint endpoint;
  if (!OpenToolEndpoint(common, endpoint)) return kExitUsage;
  UdpDatagramPort port(endpoint);
  SteadyClock clock;
  Engine engine(port, clock, EngineOptionsOf(common));
  const ReadOptions read{common.nodePort, false};
  std::optional<NodeRecord> before;
  if (wanted->address) {
    auto found = FindNodeToReaddress(engine, *name, *wanted->address, options.wait, read, &error);
    if (found && !found->note.empty()) Diagnostic(found->note);
    if (found) before = std::move(found->node);
  } else {
    before = ReadNamedNode(engine, *name, options.wait, read, &error);
  }
  if (!before) {
    Diagnostic(error + "; nothing was sent");
    return kExitFailed;
  }

  ApplyResult applied;
  ApplySettings(engine, *before, WantedDifferences(*before, *wanted), common.nodePort,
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
  for (const Setting setting : kSettingsInOrder) {
    const auto asked = WantedValueText(*wanted, setting);
    if (!asked) continue;
    const std::string was = NodeValueText(*before, setting).value_or("-");
    const std::string now = !after.Answered() ? "no answer"
                            : !sameNode       ? "another node"
                                              : NodeValueText(after, setting).value_or("-");
    const bool asAsked = now == *asked;
    allAsAsked = allAsAsked && asAsked;
    std::printf("  %-12s %-17s %-17s %s\n", SettingName(setting), was.c_str(), now.c_str(),
                asAsked ? "ok" : Format("DIFFERS (asked %s)", asked->c_str()).c_str());
  }
  return allAsAsked ? kExitOk : kExitFailed;
}

}  // namespace varnok::cli
