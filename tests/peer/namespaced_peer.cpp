#include "peer/namespaced_peer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "net/network_interfaces.h"

namespace varnok::peer_testing {
namespace {

// The holder of the peer's namespaces, a child of this process working in the
// folder. It gets SIGKILL when this process dies, however it dies, and
// --kill-child passes that on to the first process of its process
// namespace, whose end takes the peer with it.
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

std::string WhyPeerCannotRun(const std::string& program, const std::string& package) {
  // Only where nothing but the loopback is up: the namespace ctest made.
  for (const NetworkInterface& i : ReadNetworkInterfaces()) {
    if (i.name != "lo") return "run inside scripts/private-net: found " + i.name;
  }
  if (::access(program.c_str(), X_OK) != 0) {
    return program + " is not installed (apt-get install " + package + ")";
  }
  if (::geteuid() != 0) return "needs root for the veth link";
  return {};
}

bool NamespacedPeer::Start() {
  std::filesystem::create_directories(folder_);
  holder_ = StartNamespaceHolder(folder_);
  if (holder_ < 0) return false;
  const std::string start =
      script_.string() + " start " + folder_.string() + " " + std::to_string(holder_);
  return std::system(start.c_str()) == 0;
}

void NamespacedPeer::Stop() {
  if (holder_ <= 0) return;
  const std::string stop = script_.string() + " stop " + folder_.string();
  [[maybe_unused]] const int ignored = std::system(stop.c_str());
  // Already killed by the script, unless the start failed before naming it.
  ::kill(holder_, SIGKILL);
  ::waitpid(holder_, nullptr, 0);
  holder_ = -1;
}

std::vector<std::string> ProcessesOfFolder(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename();
    const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
    if (!std::all_of(pid.begin(), pid.end(), digit) || pid == std::to_string(getpid())) {
      continue;
    }
    std::ifstream file(entry.path() / "cmdline");
    std::string commandLine((std::istreambuf_iterator<char>(file)), {});
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    const std::filesystem::path cwd = std::filesystem::read_symlink(entry.path() / "cwd", ec);
    if (commandLine.find(folder.string()) != std::string::npos || cwd == folder) {
      found.push_back(pid + " " + commandLine);
    }
  }
  return found;
}

}  // namespace varnok::peer_testing
