// olad as an Art-Net node in a child namespace (olad_peer.sh), owned
// by one test fixture: gone, with everything it started, once the fixture
// stops it or this process dies.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>

namespace varnok::olad_testing {

// Why olad cannot be run here, or empty when it can: it needs root (for the
// veth link), olad itself, and the private namespace ctest runs the tests in.
std::string WhyOladPeerCannotRun();

class OladPeer {
 public:
  explicit OladPeer(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~OladPeer() { Stop(); }
  OladPeer(const OladPeer&) = delete;
  OladPeer& operator=(const OladPeer&) = delete;

  // Makes the folder and starts olad with its configuration and log there;
  // false when olad did not come up with its Art-Net and dummy devices.
  // Call it on the main thread: the peer is tied to the thread that starts it.
  bool Start();
  // Stops olad and ends its namespaces, and returns once they are gone.
  void Stop();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  pid_t holder_ = -1;
};

}  // namespace varnok::olad_testing
