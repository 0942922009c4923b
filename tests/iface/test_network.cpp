/*
 * Builds a two-link test network by running the system's own tools as child processes, and takes
 * it down again. Each side is a sleeping process whose only job is to keep a network namespace
 * alive; its pid serves both as the handle for moving a veth end there and as the path through
 * which commands and nodes enter. Build starts both children first, then makes the links, the
 * default route and the far-side addresses, and any failing step undoes the earlier ones.
 */
#include "iface/test_network.h"

#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace varnok::iface {
namespace {

// The argv pointers borrow from the caller's strings, which outlive the spawn call. On success the
// caller owns the pid and has to reap it.
bool Spawn(const std::vector<std::string>& arguments, pid_t* pid) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return ::posix_spawnp(pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}

std::string NamespaceOf(pid_t pid) { return "/proc/" + std::to_string(pid) + "/ns/net"; }

// A process that only holds a new network namespace open. It dies with the
// test process, even one that crashes.
bool StartChild(pid_t* pid, std::string* error) {
  // setpriv and unshare each exec the next program, so the pid stays the same down to the sleep.
  // The spawn returns before unshare has run, hence the polling below.
  if (!Spawn(
          {"setpriv", "--pdeathsig", "KILL", "--", "unshare", "--net", "--", "sleep", "infinity"},
          pid)) {
    *error = "cannot start setpriv/unshare";
    return false;
  }
  // Ready once its namespace is no longer ours.
  std::error_code ignored;
  const auto ours = std::filesystem::read_symlink("/proc/self/ns/net", ignored);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code failed;
    const auto theirs = std::filesystem::read_symlink(NamespaceOf(*pid), failed);
    // The link text names the namespace itself, so it differs from ours only once unshare has
    // taken effect.
    if (!failed && theirs != ours) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  *error = "the child namespace did not appear";
  // The pid stays set on a timeout, so that TearDown can still end the process.
  return false;
}

void StopChild(pid_t* pid) {
  // Guards kill(), where 0 or -1 would signal a whole group of processes; it also makes a second
  // stop harmless.
  if (*pid <= 0) return;
  ::kill(*pid, SIGKILL);
  int status = 0;
  ::waitpid(*pid, &status, 0);
  *pid = -1;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The flush forces the write out, so a refusal by the kernel shows in the result.
  return static_cast<bool>(out.flush());
}

// In the child's namespace: its end of the link up with these addresses.
bool ConfigureChild(pid_t pid, const std::string& link, const std::vector<std::string>& addresses) {
  const std::string net = "--net=" + NamespaceOf(pid);
  if (!RunProgram({"nsenter", net, "ip", "link", "set", "lo", "up"})) return false;
  for (const std::string& address : addresses) {
    if (!RunProgram({"nsenter", net, "ip", "addr", "add", address, "dev", link})) return false;
  }
  return RunProgram({"nsenter", net, "ip", "link", "set", link, "up"});
}

}  // namespace

bool RunProgram(const std::vector<std::string>& arguments) {
  pid_t pid = -1;
  if (!Spawn(arguments, &pid)) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool TestNetwork::Build(std::string* error) {
  auto fail = [&](const std::string& step) {
    *error = step;
    TearDown();
    return false;
  };
  if (!StartChild(&wifi_, error) || !StartChild(&wired_, error)) return fail(*error);
  // Links made from now on take the default.
  for (const char* scope : {"all", "default"}) {
    // The kernel applies the larger of the "all" value and the interface's own, so both must be 0.
    if (!WriteFile(std::string("/proc/sys/net/ipv4/conf/") + scope + "/rp_filter", "0")) {
      return fail("cannot turn reverse-path filtering off");
    }
  }
  const struct {
    const char* name;
    const char* peer;
    const char* address;
    pid_t child;
  } links[] = {{"eth1", "eth1-peer", "10.1.0.1/24", wifi_},
               {"eth2", "eth2-peer", "10.2.0.1/24", wired_}};
  for (const auto& link : links) {
    const std::string child = std::to_string(link.child);
    // The peer is created here and then moved by pid, so the child must already be in its own
    // namespace.
    if (!RunProgram({"ip", "link", "add", link.name, "type", "veth", "peer", "name", link.peer}) ||
        !RunProgram({"ip", "link", "set", link.peer, "netns", child}) ||
        !RunProgram({"ip", "addr", "add", link.address, "dev", link.name}) ||
        !RunProgram({"ip", "link", "set", link.name, "up"})) {
      return fail(std::string("cannot make the link ") + link.name);
    }
  }
  if (!RunProgram({"ip", "route", "add", "default", "via", "10.1.0.2", "dev", "eth1"})) {
    return fail("cannot add the default route");
  }
  if (!ConfigureChild(wifi_, "eth1-peer", {"10.1.0.2/24", "10.1.0.11/24", "10.1.0.12/24"})) {
    return fail("cannot configure the Wi-Fi side");
  }
  if (!ConfigureChild(wired_, "eth2-peer",
                      {"10.2.0.2/24", "10.2.0.11/24", "10.2.0.9/24", "192.168.77.5/24"})) {
    return fail("cannot configure the wired side");
  }
  return true;
}

void TestNetwork::TearDown() {
  StopChild(&wifi_);
  StopChild(&wired_);
  // The veth pairs went with the children's namespaces; these are for a
  // build that stopped half-way.
  for (const char* link : {"eth1", "eth2"}) {
    if (::if_nametoindex(link) != 0) RunProgram({"ip", "link", "del", link});
  }
}

std::string TestNetwork::WifiNamespace() const { return NamespaceOf(wifi_); }
std::string TestNetwork::WiredNamespace() const { return NamespaceOf(wired_); }

bool TestNetwork::SetLinkUp(const std::string& name, bool up) {
  return RunProgram({"ip", "link", "set", name, up ? "up" : "down"});
}

}  // namespace varnok::iface
