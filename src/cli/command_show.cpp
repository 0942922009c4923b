// varnok-cli show NODE: one node, with its AutoPatch settings and firmware.
#include <cstdio>

#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "rig/node_json.h"
#include "rig/node_lookup.h"

namespace varnok::cli {

using namespace varnok::rig;

int RunShow(const CommonOptions& common, const ShowOptions& options) {
  std::string error;
  const auto name = CheckNodeName(options.node, &error);
  if (!name) {
    Diagnostic(error);
    return kExitUsage;
  }
  UdpEndpoint endpoint;
  if (!OpenToolEndpoint(common, endpoint)) return kExitUsage;
  UdpDatagramPort port(endpoint);
  SteadyClock clock;
  Engine engine(port, clock, EngineOptionsOf(common));
  const auto node =
      ReadNamedNode(engine, *name, options.wait, ReadOptions{common.nodePort, true}, &error);
  if (!node) {
    Diagnostic(error);
    return kExitFailed;
  }
  for (const std::string& missing : node->unanswered) Diagnostic("no answer to the " + missing);
  if (options.json) {
    std::printf("%s\n", DumpJson(NodeJson(*node, true)).c_str());
  } else {
    std::printf("%s", NodeListing(*node).c_str());
  }
  return node->unanswered.empty() ? kExitOk : kExitFailed;
}

}  // namespace varnok::cli
