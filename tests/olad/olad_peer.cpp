#include "olad/olad_peer.h"

namespace varnok::peer_testing {

std::string WhyPeerOfThisBinaryCannotRun() { return olad_testing::WhyOladPeerCannotRun(); }

std::unique_ptr<NamespacedPeer> PeerOfThisBinary(const std::filesystem::path& folder) {
  return std::make_unique<olad_testing::OladPeer>(folder);
}

}  // namespace varnok::peer_testing
