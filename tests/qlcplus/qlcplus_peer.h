// QLC+ as an Art-Net node in a child namespace (qlcplus_peer.sh), owned by
// one test fixture: gone, with everything it started, once the fixture stops
// it or this process dies.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "peer/namespaced_peer.h"

namespace varnok::qlcplus_testing {

inline std::string WhyQlcPlusPeerCannotRun() {
  return peer_testing::WhyPeerCannotRun("/usr/bin/qlcplus", "qlcplus");
}

// Start comes up once QLC+ has opened its Art-Net port.
class QlcPlusPeer : public peer_testing::NamespacedPeer {
 public:
  explicit QlcPlusPeer(std::filesystem::path folder)
      : NamespacedPeer(std::string(VARNOK_SOURCE_DIR) + "/tests/qlcplus/qlcplus_peer.sh",
                       std::move(folder)) {}
};

}  // namespace varnok::qlcplus_testing
