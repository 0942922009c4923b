// varnok-cli discover: every node that answers, read and listed by MAC.
#include <cstdio>

#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"
#include "rig/discovery.h"
#include "rig/node_json.h"

namespace varnok::cli {

using namespace varnok::rig;

int RunDiscover(const CommonOptions& common, const DiscoverOptions& options) {
  UdpEndpoint endpoint;
  if (!OpenToolEndpoint(common, endpoint)) return kExitUsage;
  UdpDatagramPort port(endpoint);
  SteadyClock clock;
  Engine engine(port, clock, EngineOptionsOf(common));
  Progress progress(common.quiet);
  const DiscoveryResult result = DiscoverAndRead(
      engine, options.wait, ReadOptions{common.nodePort, false}, [&](int found, int read) {
        progress.Update(Format("%d nodes answered, %d read", found, read));
      });
  progress.Finish();
  for (const std::string& warning : result.warnings) Diagnostic(warning);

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

}  // namespace varnok::cli
