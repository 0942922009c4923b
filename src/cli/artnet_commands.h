// varnok-cli artnet: Art-Net 4 nodes (any maker's) through the
// shared socket on port 6454. The logic lives in src/rig; these files read
// the arguments and write tables and JSON.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "rig/artnet/artnet_discovery.h"
#include "rig/core/engine_clock.h"
#include "rig/core/rig_inventory.h"
#include "rig/core/runner_loop.h"
#include "rig/core/udp_datagram_port.h"

namespace varnok::cli {

struct ArtNetOptions {
  std::chrono::milliseconds wait{1000};
  bool json = false;
  std::string node;
  // set
  std::optional<std::string> shortName, longName, ip, netmask, gateway, dhcp;
  std::vector<std::string> universes, merges;  // PORT=N, PORT=htp|ltp
  std::vector<std::string> inputUniverses;     // PORT=N: the input side of a port
  // locate
  bool off = false;
  // rdm
  std::optional<int> port;
  std::optional<std::string> uid, label, identify;
  std::optional<unsigned> dmxAddress;
  bool flush = false;
  std::optional<unsigned> personality;
  // rdm-address
  unsigned start = 1, gap = 0;
  bool dryRun = false;  // rdm-address, rdm-restore
  // rdm-backup, rdm-restore
  std::string file = "-";
};

// What every artnet command does first: the shared socket, the engine and
// one discovery of `wait`.
class ArtNetSession {
 public:
  ArtNetSession(const CommonOptions& common, const ArtNetOptions& options);
  // False, with the message written, when port 6454 cannot be had.
  bool Open();
  void Discover();
  // Open, Discover, then the node NODE names; nothing, with the message
  // written and *exitStatus set, when the port cannot be had, no node
  // answered as NODE, or NODE does not name one node the tool can reach
  // alone (two devices on its address, its MAC from two addresses).
  const rig::ArtNetNode* OpenAndFind(const std::string& text, int* exitStatus);
  // Runs until every exchange has ended.
  void RunExchanges();

  rig::ExchangeRunner& runner() { return runner_; }
  const rig::ArtNetNodeTable& nodes() const { return discovery_.nodes(); }
  // Who answered the last Discover, with this PC's own addresses.
  rig::RigInventory& inventory() { return inventory_; }
  std::uint16_t nodePort() const { return common_.artNetNodePort; }
  std::chrono::milliseconds timeout() const { return common_.timeout; }

 private:
  const CommonOptions& common_;
  const ArtNetOptions& options_;
  UdpEndpoint endpoint_;
  rig::UdpDatagramPort port_;
  rig::SteadyClock clock_;
  rig::ExchangeRunner runner_;
  rig::ArtNetDiscovery discovery_;
  rig::RigInventory inventory_;
};

// The devices of either kind, for a command that gives a device a new
// address: our nodes found by discovery over `wait` are added to
// *inventory (which holds the Art-Net nodes). False, with the message
// written, when port 9999 cannot be had.
bool AddOurNodes(const CommonOptions& common, std::chrono::milliseconds wait,
                 rig::RigInventory* inventory);
// The Art-Net nodes that answer an ArtPoll over `wait`; empty, with the
// message written and *ok false, when the Art-Net port cannot be had.
rig::RigInventory FindArtNetDevices(const CommonOptions& common, std::chrono::milliseconds wait,
                                    bool* ok);

int RunArtNetList(const CommonOptions& common, const ArtNetOptions& options);
int RunArtNetSet(const CommonOptions& common, const ArtNetOptions& options, bool locate);
int RunArtNetRdm(const CommonOptions& common, const ArtNetOptions& options);
int RunArtNetRdmAddress(const CommonOptions& common, const ArtNetOptions& options);
int RunArtNetRdmBackup(const CommonOptions& common, const ArtNetOptions& options);
int RunArtNetRdmRestore(const CommonOptions& common, const ArtNetOptions& options);

}  // namespace varnok::cli
