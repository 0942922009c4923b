#include "olad/olad_peer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "net/network_interfaces.h"

namespace varnok::olad_testing {
namespace {

const std::string kScript = std::string(VARNOK_SOURCE_DIR) + "/tests/olad/olad_peer.sh";

// The holder of olad's namespaces, a child of this process working in the
// folder. It gets SIGKILL when this process dies, however it dies, and
// --kill-child passes that on to the first process of its process
// namespace, whose end takes olad with it.
pid_t StartNamespaceHolder(const std::filesystem::path& folder) {
  const std::string where = folder.string();
  const char* const argv[] = {"unshare", "--net", "--pid",    "--kill-child",
                              "--",      "sleep", "infinity", nullptr};
  const pid_t parent = ::getpid();
  const pid_t holder = ::fork();
  if (holder != 0) return holder;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent ||
      ::chdir(where.c_str()) != 0) {
    ::_exit(127);
  }
  ::execv("/usr/bin/unshare", const_cast<char* const*>(argv));
  ::_exit(127);
}

}  // namespace

std::string WhyOladPeerCannotRun() {
  // Only where nothing but the loopback is up: the namespace ctest made.
  for (const NetworkInterface& i : ReadNetworkInterfaces()) {
    if (i.name != "lo") return "run inside scripts/private-net: found " + i.name;
  }
  if (::access("/usr/bin/olad", X_OK) != 0) return "olad is not installed (apt-get install ola)";
  if (::geteuid() != 0) return "needs root for the veth link";
  return {};
}

bool OladPeer::Start() {
  std::filesystem::create_directories(folder_);
  holder_ = StartNamespaceHolder(folder_);
  if (holder_ < 0) return false;
  const std::string start = kScript + " start " + folder_.string() + " " + std::to_string(holder_);
  return std::system(start.c_str()) == 0;
}

void OladPeer::Stop() {
  if (holder_ <= 0) return;
  [[maybe_unused]] const int ignored = std::system((kScript + " stop " + folder_.string()).c_str());
  // Already killed by the script, unless the start failed before naming it.
  ::kill(holder_, SIGKILL);
  ::waitpid(holder_, nullptr, 0);
  holder_ = -1;
}

}  // namespace varnok::olad_testing
