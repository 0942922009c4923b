// A real Art-Net peer (olad, QLC+) in a child namespace of its own behind a
// veth link, started and stopped by a shell script of its own that sources
// peer_namespace.sh. Owned by one test fixture: gone, with everything it
// started, once the fixture stops it or this process dies.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varnok::peer_testing {

// Why the peer `program` cannot be run here, or empty when it can: it needs
// root (for the veth link), the program itself (from Debian's `package`), and
// the private namespace ctest runs the tests in.
std::string WhyPeerCannotRun(const std::string& program, const std::string& package);

class NamespacedPeer {
 public:
  // `script` is run as `script start FOLDER HOLDER` and `script stop FOLDER`.
  NamespacedPeer(std::filesystem::path script, std::filesystem::path folder)
      : script_(std::move(script)), folder_(std::move(folder)) {}
  ~NamespacedPeer() { Stop(); }
  NamespacedPeer(const NamespacedPeer&) = delete;
  NamespacedPeer& operator=(const NamespacedPeer&) = delete;

  // Makes the folder and starts the peer with its configuration and log
  // there; false when the script says it did not come up.
  // Call it on the main thread: the peer is tied to the thread that starts it.
  bool Start();
  // Stops the peer and ends its namespaces, and returns once they are gone.
  void Stop();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path script_;
  std::filesystem::path folder_;
  pid_t holder_ = -1;
};

// The live processes (pid and command line) whose command line names the
// folder or that work in it: what a stopped peer must not leave behind.
std::vector<std::string> ProcessesOfFolder(const std::filesystem::path& folder);

// Each peer's test binary defines these for the peer it runs (the shared
// tests in this folder run against it).
std::string WhyPeerOfThisBinaryCannotRun();
std::unique_ptr<NamespacedPeer> PeerOfThisBinary(const std::filesystem::path& folder);

}  // namespace varnok::peer_testing
