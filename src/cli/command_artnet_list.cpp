// varnok-cli artnet list: every standard Art-Net node that answers ArtPoll,
// all its binds merged, as a table or JSON.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/artnet_commands.h"
#include "cli/terminal_output.h"
#include "common/display_text.h"
#include "common/text_format.h"

namespace varnok::cli {

namespace {

using nlohmann::json;

json NodeJson(const rig::StandardNode& node) {
  json ports = json::array();
  for (std::size_t i = 0; i < node.ports.size(); ++i) {
    const rig::StandardPort& port = node.ports[i];
    ports.push_back({{"bind_index", port.bindIndex},
                     {"port", i + 1},
                     {"direction", port.output ? "out" : "in"},
                     {"universe", port.portAddress},
                     {"merge", port.output ? json(port.ltp ? "ltp" : "htp") : json(nullptr)}});
  }
  const auto dhcp = node.Dhcp();
  return {{"mac", rig::MacText(node.mac)},
          {"ip", FormatIpv4(node.address)},
          {"short_name", DisplayTextFromLatin1(node.shortName)},
          {"long_name", DisplayTextFromLatin1(node.longName)},
          {"firmware", node.FirmwareText()},
          {"oem", node.oem},
          {"esta", node.estaCode},
          {"rdm", node.RdmCapable()},
          {"dhcp", dhcp ? json(*dhcp) : json(nullptr)},
          {"indicator", rig::IndicatorText(node.IndicatorState())},
          {"ports", ports}};
}

std::string PortsText(const rig::StandardNode& node) {
  std::string text;
  for (const rig::StandardPort& port : node.ports) {
    if (!text.empty()) text += ", ";
    text += rig::PortText(port);
  }
  return text.empty() ? "-" : text;
}

}  // namespace

int RunArtNetList(const CommonOptions& common, const ArtNetOptions& options) {
  ArtNetSession session(common, options);
  if (!session.Open()) return kExitUsage;
  session.Discover();
  const auto nodes = session.nodes().Sorted();
  if (options.json) {
    json out = json::array();
    for (const rig::StandardNode* node : nodes) out.push_back(NodeJson(*node));
    std::printf("%s\n", out.dump(2).c_str());
  } else {
    std::printf("%-17s  %-15s  %-17s  %-8s  %-3s  %s\n", "MAC", "IP", "SHORT NAME", "FIRMWARE",
                "RDM", "PORTS");
    for (const rig::StandardNode* node : nodes) {
      std::printf("%-17s  %-15s  %-17s  %-8s  %-3s  %s\n", rig::MacText(node->mac).c_str(),
                  FormatIpv4(node->address).c_str(), DisplayTextFromLatin1(node->shortName).c_str(),
                  node->FirmwareText().c_str(), node->RdmCapable() ? "yes" : "no",
                  PortsText(*node).c_str());
    }
  }
  if (!common.quiet) Diagnostic(Format("%zu Art-Net nodes answered", nodes.size()));
  return kExitOk;
}

}  // namespace varnok::cli
