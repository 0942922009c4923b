/*
 * Ties the shared peer tests to QLC+ by forwarding both hooks to its check and class.
 */
#include "qlcplus/qlcplus_peer.h"

namespace varnok::peer_testing {

std::string WhyPeerOfThisBinaryCannotRun() { return qlcplus_testing::WhyQlcPlusPeerCannotRun(); }

std::unique_ptr<NamespacedPeer> PeerOfThisBinary(const std::filesystem::path& folder) {
  return std::make_unique<qlcplus_testing::QlcPlusPeer>(folder);
}

}  // namespace varnok::peer_testing
