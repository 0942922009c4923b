// The commands of varnok-cli, one file each, and what they share: the
// options every command takes, the exit statuses, the registration of a
// command with the argument parser, the tool's socket and engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/art_net_port.h"
#include "net/udp_endpoint.h"
#include "rig/core/engine_clock.h"
#include "rig/core/udp_datagram_port.h"
#include "rig/zoridu/discovery.h"
#include "rig/zoridu/engine.h"

namespace CLI {
class App;
}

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
  // The Art-Net side's shared socket and other makers' nodes; moved only by tests.
  std::uint16_t artNetLocalPort = kArtNetPort;
  std::uint16_t artNetNodePort = kArtNetPort;
};

// What a command registers into: the program's parser and its common
// options. The chosen command's callback leaves in `chosen` what to run
// once every argument has been read; its synopsis goes into the program's
// help.
struct CommandLine {
  CLI::App& app;
  const CommonOptions& common;
  std::function<int()> chosen;
  std::string synopsis;
};

// Each adds its subcommand with its options, its callback and its lines of
// the synopsis.
void AddDiscoverCommand(CommandLine& line);
void AddShowCommand(CommandLine& line);
void AddSetCommand(CommandLine& line);
void AddBackupCommand(CommandLine& line);
void AddRestoreCommand(CommandLine& line);
void AddUpgradeCommand(CommandLine& line);
void AddArtNetCommands(CommandLine& line);  // artnet_group.cpp
void AddMonitorCommand(CommandLine& line);

// In the order the program's help lists them.
inline constexpr void (*kCommandRegistry[])(CommandLine&) = {
    AddDiscoverCommand, AddShowCommand,    AddSetCommand,     AddBackupCommand,
    AddRestoreCommand,  AddUpgradeCommand, AddArtNetCommands, AddMonitorCommand,
};

// Makes `run` what the program runs once every argument has been read, when
// `command` is the one chosen.
void RunWhenChosen(CommandLine& line, CLI::App& command, std::function<int()> run);

// A count of milliseconds, as --timeout and --wait take it.
void AddMilliseconds(CLI::App& app, const std::string& name, std::chrono::milliseconds& into,
                     const std::string& description);

// The tool's socket on the local port, with the engine over it.
class ToolEngine {
 public:
  explicit ToolEngine(const CommonOptions& common);
  // False, with the message written, when the port cannot be had (the
  // window has it, most likely).
  bool Open();
  rig::Engine& engine() { return engine_; }
  rig::DatagramPort& port() { return port_; }
  // Discovers for `wait` and reads the nodes for which `shouldRead` holds
  // (every node without it), with progress on standard error; the
  // discovery's warnings are written as diagnostics.
  rig::DiscoveryResult DiscoverWithProgress(std::chrono::milliseconds wait, bool autoPatch,
                                            const std::function<bool(const Mac&)>& shouldRead = {});

 private:
  const CommonOptions& common_;
  UdpEndpoint endpoint_;
  rig::UdpDatagramPort port_{endpoint_};
  rig::SteadyClock clock_;
  rig::Engine engine_;
};

}  // namespace varnok::cli
