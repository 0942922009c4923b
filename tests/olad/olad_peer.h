// olad as an Art-Net node in a child namespace (olad_peer.sh), owned by one
// test fixture: gone, with everything it started, once the fixture stops it
// or this process dies.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "peer/namespaced_peer.h"

namespace varnok::olad_testing {

// Why olad cannot be run here, or empty when it can.
inline std::string WhyOladPeerCannotRun() {
  return peer_testing::WhyPeerCannotRun("/usr/bin/olad", "ola");
}

// What an OLA client run beside olad printed, and its exit status.
struct OlaClientRun {
  int status = -1;
  std::string output;  // standard output and error together
};

// Start comes up only once olad has its Art-Net and dummy devices patched.
class OladPeer : public peer_testing::NamespacedPeer {
 public:
  explicit OladPeer(std::filesystem::path folder) : NamespacedPeer(Script(), std::move(folder)) {}

  // Runs `command` (an OLA client and its arguments, for the shell) in
  // olad's namespace, where it reaches olad.
  OlaClientRun RunClient(const std::string& command) const;
  // Patches the Art-Net device's first output port to OLA's `universe`.
  bool PatchArtNetOutput(int universe) const;
  // Patches output `port` of the E1.31 device to OLA's `universe`, which it
  // sends as that sACN universe at `priority`.
  bool PatchSacnOutput(int port, int universe, int priority) const;

 private:
  static std::string Script() {
    return std::string(VARNOK_SOURCE_DIR) + "/tests/olad/olad_peer.sh";
  }
};

}  // namespace varnok::olad_testing
