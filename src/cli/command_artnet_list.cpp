// varnok-cli artnet list: every Art-Net node that answers ArtPoll,
// all its binds merged, as a table or JSON.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/artnet_commands.h"
#include "cli/terminal_output.h"
#include "cli/text_table.h"
#include "common/display_text.h"
#include "common/text_format.h"

namespace varnok::cli {

namespace {

using nlohmann::json;

// Absent facts become null, so each node has the same keys; the caller adds "clash" only where
// there is one.
json NodeJson(const rig::ArtNetNode& node) {
  json ports = json::array();
  // A port that sends and receives is one entry for each side.
  for (std::size_t i = 0; i < node.ports.size(); ++i) {
    const rig::ArtNetNodePort& port = node.ports[i];
    // "port" is the position in the node's merged port list, counted from 1, and does not restart
    // at each bind; "bind_index" tells which bind the port belongs to. An input has no merge mode,
    // hence null.
    ports.push_back({{"bind_index", port.bindIndex},
                     {"port", i + 1},
                     {"direction", port.output ? "out" : "in"},
                     {"universe", port.portAddress},
                     {"merge", port.output ? json(port.ltp ? "ltp" : "htp") : json(nullptr)}});
    if (port.TwoWay()) {
      // The second entry repeats the port number and bind of the first, so a reader has to tell
      // the two by "direction". Its universe is the input address, which can differ from the
      // output's.
      ports.push_back({{"bind_index", port.bindIndex},
                       {"port", i + 1},
                       {"direction", "in"},
                       {"universe", port.inputAddress},
                       {"merge", nullptr}});
    }
  }
  // Three outcomes are kept apart: true, false, and null when the node does not tell.
  const auto dhcp = node.Dhcp();
  // "named_ip" is filled only when the node names an address that is not zero and differs from the
  // one in "ip"; otherwise it is null.
  return {{"mac", rig::MacText(node.mac)},
          {"ip", FormatIpv4(node.address)},
          {"named_ip", node.namedAddress != 0 && node.namedAddress != node.address
                           ? json(FormatIpv4(node.namedAddress))
                           : json(nullptr)},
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

std::string PortsText(const rig::ArtNetNode& node) {
  std::string text;
  for (const rig::ArtNetNodePort& port : node.ports) {
    if (!text.empty()) text += ", ";
    text += rig::PortText(port);
  }
  return text.empty() ? "-" : text;
}

}  // namespace

// Succeeds only when at least one node answered and no listed node has a clash. A clash does not
// hold back the output, it just changes the exit status.
int RunArtNetList(const CommonOptions& common, const ArtNetOptions& options) {
  ArtNetSession session(common, options);
  if (!session.Open()) return kExitUsage;
  session.Discover();
  const auto nodes = session.nodes().Sorted();
  const rig::RigInventory& rig = session.inventory();
  // Every device is listed, each with what puts its identity in doubt.
  std::vector<std::vector<std::string>> clashes;
  bool clean = true;
  for (const rig::ArtNetNode* node : nodes) {
    // Added before the lookup, so a node the inventory does not know still gets an empty entry.
    // The output below relies on `clashes[i]` belonging to `nodes[i]`.
    std::vector<std::string>& texts = clashes.emplace_back();
    // MAC and address together pick the device, so two nodes that share one of them are looked up
    // separately.
    if (const rig::Device* device = rig.Find(rig::DeviceKind::kArtNet, node->mac, node->address)) {
      for (const rig::Clash& clash : rig.ClashesOf(*device)) texts.push_back(clash.text);
    }
    clean = clean && texts.empty();
  }
  if (options.json) {
    json out = json::array();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      json entry = NodeJson(*nodes[i]);
      // JSON carries all the clash texts of a node; the table has room for the first one only.
      if (!clashes[i].empty()) entry["clash"] = clashes[i];
      out.push_back(std::move(entry));
    }
    std::printf("%s\n", out.dump(2).c_str());
  } else {
    std::vector<std::vector<std::string>> rows = {
        {"MAC", "IP", "SHORT NAME", "FIRMWARE", "RDM", "PORTS"}};
    // The column exists only if some node has a clash. The heading and the rows must use the same
    // test, or the cells no longer match the headings.
    if (!clean) rows.front().push_back("CLASH");
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const rig::ArtNetNode* node = nodes[i];
      rows.push_back({rig::MacText(node->mac), FormatIpv4(node->address),
                      DisplayTextFromLatin1(node->shortName), node->FirmwareText(),
                      node->RdmCapable() ? "yes" : "no", PortsText(*node)});
      if (!clean) rows.back().push_back(clashes[i].empty() ? "-" : clashes[i].front());
    }
    // A short name has 17 characters; a node that fills all 18 bytes is cut.
    TableLayout layout;
    layout.minimums = {17, 15, 17, 8, 3};
    layout.limits = {0, 0, 17};
    std::printf("%s", TextTable(rows, layout).c_str());
  }
  // Written even with --quiet, unlike the lines below, and on the diagnostic channel, so the JSON
  // output stays a plain empty array.
  if (nodes.empty()) Diagnostic("no Art-Net node answered");
  if (!common.quiet) {
    for (const std::string& line : rig.ClashLines()) Diagnostic(line);
    if (!nodes.empty()) Diagnostic(Format("%zu Art-Net nodes answered", nodes.size()));
  }
  // With no nodes `clean` is still true, so the empty list needs its own test.
  return !nodes.empty() && clean ? kExitOk : kExitFailed;
}

}  // namespace varnok::cli
