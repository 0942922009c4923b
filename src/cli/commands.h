// The commands of varnok-cli, one file each, and what they share: the
// options every command takes, the exit statuses, the opening of port 9999.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/art_net_port.h"
#include "net/udp_endpoint.h"
#include "rig/engine.h"
#include "rig/node_record.h"
#include "rig/udp_datagram_port.h"

namespace varnok::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a node missing, not answering or not as asked
inline constexpr int kExitUsage = 2;   // a bad argument or file, or port 9999 taken

struct CommonOptions {
  std::chrono::milliseconds timeout{500};
  bool quiet = false;
  std::string interfaceName;
  std::uint16_t localPort = 9999;  // moved only by tests
  std::uint16_t nodePort = kArtNetPort;
};

struct DiscoverOptions {
  std::chrono::milliseconds wait{1000};
  bool json = false;
};

struct ShowOptions {
  std::string node;
  std::chrono::milliseconds wait{1000};
  bool json = false;
};

struct SetOptions {
  std::string node;
  std::chrono::milliseconds wait{1000};
  std::optional<std::string> ip, netmask, broadcast, server, gateway, artNetPort, universe, outputs;
};

struct BackupOptions {
  std::string file = "-";  // "-": standard output
  std::chrono::milliseconds wait{1000};
};

struct RestoreOptions {
  std::string file;
  std::chrono::milliseconds wait{1000};
  bool dryRun = false;
  std::vector<std::string> only;
};

struct UpgradeOptions {
  std::string file;
  std::vector<std::string> nodes;
  bool all = false;
  std::size_t jobs = 8;
  // Far above a healthy 1 MiB upload (seconds), far below hours.
  std::chrono::seconds deadline{600};
  bool yes = false;
  bool json = false;
  std::chrono::milliseconds wait{1000};
};

int RunDiscover(const CommonOptions& common, const DiscoverOptions& options);
int RunShow(const CommonOptions& common, const ShowOptions& options);
int RunSet(const CommonOptions& common, const SetOptions& options);
int RunBackup(const CommonOptions& common, const BackupOptions& options);
int RunRestore(const CommonOptions& common, const RestoreOptions& options);
int RunUpgrade(const CommonOptions& common, const UpgradeOptions& options);

// Opens the tool's socket on the local port; false, with the message already
// written, when the port is taken (by the window, most likely).
bool OpenToolEndpoint(const CommonOptions& common, UdpEndpoint& endpoint);
rig::EngineOptions EngineOptionsOf(const CommonOptions& common);

}  // namespace varnok::cli
