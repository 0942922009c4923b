// A laptop's two networks, built inside the test's own namespace: Wi-Fi with
// the default route and a wired lighting network, each a veth link to a
// child namespace where simulated nodes live.
//
//   eth1 10.1.0.1/24 -- child "wifi":  10.1.0.2 (the default gateway), nodes from 10.1.0.11
//   eth2 10.2.0.1/24 -- child "wired": 10.2.0.2, nodes from 10.2.0.11, a node with
//                       factory settings at 192.168.77.5/24, and 10.2.0.9 kept free
//                       for it to move to
//
// Reverse-path filtering is off here, so that a reply from 192.168.77.5
// arriving on eth2 (whose route points at eth1) is taken.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace varnok::iface {

class TestNetwork {
 public:
  TestNetwork() = default;
  ~TestNetwork() { TearDown(); }
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  // False, with the failing step in *error, when the network cannot be
  // built; what was built is taken down again.
  bool Build(std::string* error);
  // Ends the child namespaces' processes; the links die with them.
  void TearDown();

  // The network namespaces of the two children, for setns().
  std::string WifiNamespace() const;
  std::string WiredNamespace() const;

  // Brings a link of this namespace down or up, as a cable pulled or plugged in.
  bool SetLinkUp(const std::string& name, bool up);

 private:
  pid_t wifi_ = -1;
  pid_t wired_ = -1;
};

// Runs a program with these arguments and waits for it; true when it exits 0.
bool RunProgram(const std::vector<std::string>& arguments);

}  // namespace varnok::iface
