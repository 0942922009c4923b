// The simulator core: N simulated nodes in one process, each on its own
// loopback address, answering what arrives on their sockets. Meant to run
// only inside a private network namespace.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/art_net_port.h"
#include "common/bytes.h"
#include "net/ipv4_text.h"
#include "sim/sim_node.h"

namespace varnok::sim {

// What sets one Art-Net node apart from the others, for tests of how the
// tool reads RDM through it.
struct ArtNetNodeQuirks {
  bool noRdm = false;                // Status1 says it has no RDM
  std::set<int> rdmOffPorts;         // port numbers (from 1) that report RDM disabled
  std::set<int> idlePorts;           // port numbers that output no data (unpatched)
  bool broadcastUidInTable = false;  // port 1's table also lists FFFF:FFFFFFFF
  std::uint16_t ackTimerTenths = 0;  // port 1's first device answers a SET with ACK_TIMER
  // Port 1's devices instead of the usual ones (a patch with overlaps, models that differ).
  std::optional<std::vector<SimRdmDevice>> firstPortDevices;
};

struct SimulatorOptions {
  int nodeCount = 3;
  // Art-Net 4 nodes of other makers, after our nodes' addresses: node k of them at
  // baseAddress + nodeCount + k, each with portsPerNode output ports (four
  // to a bind) and rdmDevices RDM responders behind every port.
  int artNetNodeCount = 0;
  int portsPerNode = 4;
  // Their ports receive DMX too, each on the universe after its output's.
  bool twoWayPorts = false;
  // They are older nodes: 207-byte replies without a BindIndex, one for
  // every four ports, and an ArtAddress always for the first four.
  bool unboundReplies = false;
  int rdmDevices = 0;
  std::map<int, ArtNetNodeQuirks> artNetQuirks;  // Art-Net node k (from 0) -> its quirks
  Ipv4 baseAddress = 0x7F000002u;                // 127.0.0.2; node i gets base + i
  // node index -> an address of its own instead; 0.0.0.0 for a node not yet
  // given one, which hears only broadcasts until Set IP Address moves it
  std::map<int, Ipv4> nodeAddresses;
  int identityOffset = 0;            // node i gets the MAC, UID and name of node offset + i,
                                     // so that the nodes of several simulators stay distinct
  std::uint16_t port = kArtNetPort;  // every node's job port, and its Art-Net port unless below
  std::map<int, std::uint16_t> artNetPorts;  // node index -> an Art-Net port of its own
  bool shortSettingsReply = false;           // answer settings requests with 27 bytes
  bool outputsSetWithPlainOk = false;        // answer Set outputs with OK (0x97)
  bool outputsSetIgnored = false;            // neither take nor answer Set outputs
  std::map<int, std::string> longNames;      // node index -> the bytes of a long name of its own
  std::map<int, std::array<std::uint8_t, 6>> macs;  // node index -> a MAC of its own
  // Art-Net node index -> the address its ArtPollReply names instead of its
  // own (with another node's MAC in `macs`: a forger answering for it).
  std::map<int, Ipv4> claimedAddresses;
  bool verbose = false;                    // one stdout line per datagram in and out
  unsigned randomSeed = 1;                 // for dropShare
  FaultOptions faults;                     // dropShare, replyDelayMs and the bootloader's faults
  std::map<int, FaultOptions> nodeFaults;  // node index -> faults of its own instead of `faults`
};

// Datagrams as the nodes saw them: a broadcast counts once per node.
struct SimulatorCounts {
  int received = 0;  // dropped ones included
  int dropped = 0;
  int sent = 0;
};

class Simulator {
 public:
  explicit Simulator(SimulatorOptions options);
  ~Simulator();  // stops the loop and closes every socket
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds every socket. False, with the reason in *error, when one fails.
  bool Open(std::string* error);
  // Runs the receive loop on the calling thread until Stop(). Needs Open().
  void Run();
  // Runs Run() on a thread of its own.
  void Start();
  // Ends the loop promptly; from any thread. Waits for the thread Start() made.
  void Stop();

  int NodeCount() const { return static_cast<int>(nodes_.size()); }
  // A copy of one node's state as it is between two datagrams.
  SimNode NodeSnapshot(int index) const;
  // Waits until `predicate` holds for the nodes (checked after every datagram)
  // or the time-out passes; true when it held.
  bool WaitUntil(const std::function<bool(std::span<const SimNode>)>& predicate,
                 std::chrono::milliseconds timeout);
  SimulatorCounts Counts() const;
  // As WaitUntil, for the counts.
  bool WaitUntilCounts(const std::function<bool(const SimulatorCounts&)>& predicate,
                       std::chrono::milliseconds timeout);
  // One line per node: address, MAC, RDM UID, long name.
  std::string DescribeNodes() const;

 private:
  struct Outgoing {
    int node = 0;
    Ipv4 address = 0;
    std::uint16_t port = 0;
    Bytes bytes;
    std::chrono::steady_clock::time_point due;
  };

  // Reads what waits on `fd`, which belongs to `socketNode` (-1: the wildcard
  // socket) and listens on `port`.
  void ReceiveFrom(int fd, int socketNode, std::uint16_t port);
  struct Move {
    int node = 0;
    Ipv4 address = 0;
    std::uint16_t anPort = 0;
  };
  // Under stateMutex_: hands the datagram to one node; verbose lines go to `log`.
  void Deliver(int node, ByteView datagram, Ipv4 from, std::uint16_t fromPort, bool broadcast,
               std::uint16_t arrivedAtPort, std::vector<std::string>& log);
  FaultOptions& FaultsOf(int node);
  // Under stateMutex_: the nodes whose address or Art-Net port is no longer the one bound.
  std::vector<Move> MovedNodes() const;
  // Without the lock: gives each moved node sockets on its new address and port.
  void Rebind(const std::vector<Move>& moves);
  void FollowArtNetPort(int node, Ipv4 address, std::uint16_t wanted);
  bool BindNode(int node);
  void SendDue();
  int PollTimeoutMs() const;

  SimulatorOptions options_;
  std::vector<SimNode> nodes_;  // guarded by stateMutex_
  SimulatorCounts counts_;      // guarded by stateMutex_
  mutable std::mutex stateMutex_;
  std::condition_variable stateChanged_;

  // Touched only by the loop thread (and by Open() before it runs).
  int wildcardFd_ = -1;
  int wakeFd_ = -1;           // eventfd that Stop() writes
  std::vector<int> nodeFds_;  // -1 while a node has no address of its own
  std::vector<Ipv4> boundAddresses_;
  // A node whose Art-Net port is not the common port listens there too.
  std::vector<int> artNetFds_;  // -1 while the node uses the common port
  std::vector<std::uint16_t> artNetBoundPorts_;
  std::deque<Outgoing> outbox_;  // in due order: every reply waits the same delay
  std::mt19937 random_;
  Bytes receiveBuffer_;

  std::thread thread_;
};

}  // namespace varnok::sim
