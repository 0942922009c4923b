/*
 * Runs one Art-Net conversation over a UDP socket: it opens the port, collects the nodes that
 * answer, and then works off queued exchanges. Open must succeed before Discover, and Discover
 * fills the inventory that OpenAndFind uses to turn a name into a node. Discovery and later
 * exchanges share one port, clock and runner. The two free functions gather devices for a rig
 * inventory, one through the tool's own engine and one through a short-lived session.
 */
#include <cerrno>
#include <cstring>

#include "cli/artnet_commands.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"
#include "net/network_interfaces.h"
#include "rig/zoridu/argument_checks.h"
#include "rig/zoridu/discovery.h"

namespace varnok::cli {

// The runner and the discovery are built on `port_`, and `port_` on `endpoint_`. Members are
// initialised in the order the class declares them, so that order has to keep the endpoint and
// clock ahead of their users.
ArtNetSession::ArtNetSession(const CommonOptions& common, const ArtNetOptions& options)
    : common_(common),
      options_(options),
      port_(endpoint_),
      runner_(port_, clock_),
      discovery_(port_, common.artNetNodePort, common.interfaceName) {}

bool ArtNetSession::Open() {
  const std::uint16_t localPort = common_.artNetLocalPort;
  if (!endpoint_.OpenShared(localPort)) {
    Diagnostic(Format("cannot open a UDP socket: %s", std::strerror(errno)));
    return false;
  }
  // Opening can succeed without the port being bound, so both are checked, each with its own
  // message.
  if (!endpoint_.IsBound()) {
    // Another program holds the port without letting others share it.
    Diagnostic(localPort == kArtNetPort
                   ? "Art-Net port 6454 is in use by another program"
                   : Format("Art-Net port %u is in use by another program", unsigned{localPort}));
    return false;
  }
  return true;
}

void ArtNetSession::Discover() {
  discovery_.Start();
  const auto until = clock_.Now() + options_.wait;
  rig::RunArtNetLoop(
      port_, clock_, runner_, [this](const Datagram& d) { discovery_.OnDatagram(d); },
      [] { return true; }, until);
  if (!common_.quiet) {
    for (const std::string& refusal : discovery_.refusals()) Diagnostic(refusal);
  }
  // The inventory is replaced as a whole, so the own addresses have to be set again after it.
  inventory_ = rig::ArtNetInventory(discovery_.nodes());
  inventory_.SetOwnAddresses(ReadOwnAddresses());
}

// The result points into the session's discovered nodes, so it is good only while the session
// lives. A malformed name gives kExitUsage; a well-formed one that the inventory refuses gives
// kExitFailed.
const rig::ArtNetNode* ArtNetSession::OpenAndFind(const std::string& text, int* exitStatus) {
  if (!Open()) {
    *exitStatus = kExitUsage;
    return nullptr;
  }
  Discover();
  std::string error;
  const auto name = rig::CheckNodeName(text, &error);
  if (!name) {
    Diagnostic(error);
    *exitStatus = kExitUsage;
    return nullptr;
  }
  const rig::NamedDevice named = inventory_.ForUnicast(*name, rig::DeviceKind::kArtNet);
  if (named.device == nullptr) {
    Diagnostic(named.refusal + "; nothing was sent");
    *exitStatus = kExitFailed;
    return nullptr;
  }
  return discovery_.nodes().Find(named.device->mac, named.device->address);
}

// False means that the tool could not be opened, and `inventory` is then unchanged. A search that
// finds nothing still returns true.
bool AddOurNodes(const CommonOptions& common, std::chrono::milliseconds wait,
                 rig::RigInventory* inventory) {
  ToolEngine tool(common);
  if (!tool.Open()) return false;
  const rig::DiscoveryResult found =
      rig::DiscoverAndRead(tool.engine(), wait, rig::ReadOptions{common.nodePort, false}, {},
                           [](const Mac&) { return false; });
  for (const rig::Device& device : found.inventory.devices()) {
    inventory->SeenZoridu(device.mac, device.address);
  }
  return true;
}

rig::RigInventory FindArtNetDevices(const CommonOptions& common, std::chrono::milliseconds wait,
                                    bool* ok) {
  ArtNetOptions options;
  options.wait = wait;
  ArtNetSession session(common, options);
  *ok = session.Open();
  if (*ok) session.Discover();
  // Returned by value because the session ends here. When opening failed, this is the inventory as
  // it was before any discovery.
  return session.inventory();
}

// Runs until the runner is idle. The datagram handler does nothing, so the nodes stay as Discover
// left them.
void ArtNetSession::RunExchanges() {
  rig::RunArtNetLoop(
      port_, clock_, runner_, [](const Datagram&) {}, [this] { return runner_.Idle(); });
}

}  // namespace varnok::cli
