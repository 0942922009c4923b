/*
 * Sets up the engine that commands talk to nodes through, and offers discovery on top of it. The
 * constructor passes timeout and interface on to the engine; Open claims the local port and
 * explains a failure.
 */
#include <cerrno>
#include <cstring>

#include "cli/commands.h"
#include "cli/refresh_run.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"

namespace varnok::cli {

using namespace varnok::rig;

namespace {

EngineOptions EngineOptionsOf(const CommonOptions& common) {
  EngineOptions options;
  options.timeout = common.timeout;
  options.broadcastInterface = common.interfaceName;
  return options;
}

}  // namespace

ToolEngine::ToolEngine(const CommonOptions& common)
    : common_(common), engine_(port_, clock_, EngineOptionsOf(common)) {}

bool ToolEngine::Open() {
  if (!endpoint_.Open(common_.localPort)) {
    Diagnostic(Format("cannot open a UDP socket: %s", std::strerror(errno)));
    return false;
  }
  // Open can succeed without the port being bound, so this case is checked separately and gets its
  // own advice.
  if (!endpoint_.IsBound()) {
    // The window binds the same port; replies would go to it, not to us.
    Diagnostic(Format("port %u is in use, close Varnok first", unsigned{common_.localPort}));
    return false;
  }
  return true;
}

DiscoveryResult ToolEngine::DiscoverWithProgress(
    std::chrono::milliseconds wait, bool autoPatch,
    const std::function<bool(const Mac&)>& shouldRead) {
  // artNetPort stays null, so the refresh covers our nodes only, and just that part of the result
  // is returned.
  RefreshAsk ask;
  ask.wait = wait;
  ask.autoPatch = autoPatch;
  ask.shouldRead = shouldRead;
  return RunRefresh(*this, common_, std::move(ask)).ours;
}

}  // namespace varnok::cli
