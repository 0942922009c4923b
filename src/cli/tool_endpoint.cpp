#include <cerrno>
#include <cstring>

#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"

namespace varnok::cli {

using namespace varnok::rig;

bool OpenToolEndpoint(const CommonOptions& common, UdpEndpoint& endpoint) {
  if (!endpoint.Open(common.localPort)) {
    Diagnostic(Format("cannot open a UDP socket: %s", std::strerror(errno)));
    return false;
  }
  if (!endpoint.IsBound()) {
    // The window binds the same port; replies would go to it, not to us.
    Diagnostic(Format("port %u is in use, close Varnok first", unsigned{common.localPort}));
    return false;
  }
  return true;
}

EngineOptions EngineOptionsOf(const CommonOptions& common) {
  EngineOptions options;
  options.timeout = common.timeout;
  options.broadcastInterface = common.interfaceName;
  return options;
}

}  // namespace varnok::cli
