/*
 * Drives OLA from the tests by building shell lines for the peer script, each naming a subcommand
 * and the peer's folder. Client runs return their output and exit status, patching only success or
 * failure. The last two functions supply this binary's peer to the shared peer code.
 */
#include "olad/olad_peer.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace varnok::olad_testing {

OlaClientRun OladPeer::RunClient(const std::string& command) const {
  // The status stays -1 if the pipe cannot be opened, pclose fails or a signal ends the shell.
  OlaClientRun run;
  const std::string line = Script() + " client " + folder().string() + " " + command + " 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  // Read to the end before pclose, which waits for the child: a child blocked on a full pipe would
  // never exit.
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

bool OladPeer::PatchArtNetOutput(int universe) const {
  const std::string line =
      Script() + " patch-output " + folder().string() + " " + std::to_string(universe);
  return std::system(line.c_str()) == 0;
}

bool OladPeer::PatchSacnOutput(int port, int universe, int priority) const {
  const std::string line = Script() + " patch-e131 " + folder().string() + " " +
                           std::to_string(port) + " " + std::to_string(universe) + " " +
                           std::to_string(priority);
  // For port 1, universe 12 and priority 150 the line ends in "1 12 150", the order the script is
  // given them in.
  return std::system(line.c_str()) == 0;
}

}  // namespace varnok::olad_testing

namespace varnok::peer_testing {

std::string WhyPeerOfThisBinaryCannotRun() { return olad_testing::WhyOladPeerCannotRun(); }

std::unique_ptr<NamespacedPeer> PeerOfThisBinary(const std::filesystem::path& folder) {
  return std::make_unique<olad_testing::OladPeer>(folder);
}

}  // namespace varnok::peer_testing
