/*
 * Builds the simulated nodes from the options and runs the single loop that serves their UDP
 * sockets. A round polls, reads the waiting datagrams, hands them to the nodes under stateMutex_,
 * rebinds the sockets of nodes whose address or port changed, and then sends the replies that are
 * due. Replies pass through outbox_, which lets a node move before its answer leaves. Other
 * threads reach nodes_ and counts_ through the locking accessors and waits, while descriptors,
 * bound addresses and outbox_ belong to the loop thread. Open() has to come before Run() or
 * Start(), and Stop() ends the loop through an eventfd.
 */
#include "sim/simulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "artnet/artnet_frames.h"
#include "common/mac.h"
#include "common/text_format.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/job_frame.h"

namespace varnok::sim {

namespace {

// Larger than the biggest UDP payload over IPv4 (65507 bytes), so recvmsg() does not truncate a
// datagram.
constexpr std::size_t kReceiveBufferSize = 65536;
constexpr int kWildcardReceiveBuffer = 4 << 20;  // a tool may send bursts to all nodes
// Datagrams beyond the limit stay in the kernel, and the next poll() reports the socket as
// readable again.
constexpr int kMaxReadsPerWake = 64;             // keeps one busy socket from starving others

// The address follows the index within this simulator, while MAC, UID and name follow the index
// plus identityOffset. Overrides from the option maps are looked up by the plain index.
SimNode MakeNode(int index, const SimulatorOptions& options) {
  SimNode node;
  node.index = index;
  // Identity 0 gives tag 0x8000, identity 1 gives 0x1E37 (0x11E37 cut to 16 bits) and identity 2
  // gives 0xBC6E, so the second node's MAC sorts before the first one's.
  const int identity = options.identityOffset + index;
  // Odd multiplier: distinct MACs for 65536 nodes, in an order unlike the
  // address order, so a sorted device list visibly reorders them.
  const auto tag = static_cast<std::uint16_t>(0x8000u + static_cast<unsigned>(identity) * 0x9E37u);
  node.mac = {
      0x00, 0x50, 0xC2, 0x00, static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag)};
  const auto ownAddress = options.nodeAddresses.find(index);
  node.address = ownAddress != options.nodeAddresses.end()
                     ? ownAddress->second
                     : options.baseAddress + static_cast<Ipv4>(index);
  const auto ownArtNetPort = options.artNetPorts.find(index);
  node.anPort = ownArtNetPort != options.artNetPorts.end() ? ownArtNetPort->second : options.port;
  node.shortSettingsReply = options.shortSettingsReply;
  node.outputsSetWithPlainOk = options.outputsSetWithPlainOk;
  node.outputsSetIgnored = options.outputsSetIgnored;
  node.longName = Format("Zoridu Sim %d", identity + 1);
  if (const auto name = options.longNames.find(index); name != options.longNames.end()) {
    node.longName = name->second;
  }
  if (const auto mac = options.macs.find(index); mac != options.macs.end()) node.mac = mac->second;
  node.rdmUid = {0x50, 0x43, 0, 0, 0, 0};  // manufacturer 0x5043, device id identity + 1
  put_be32(&node.rdmUid[2], static_cast<std::uint32_t>(identity + 1));
  return node;
}

// Needs at least one bind with at least one port, because it takes front() of both;
// MakeArtNetNode() sees to that by building at least one port.
void ApplyQuirks(const ArtNetNodeQuirks& quirks, SimArtNetNode& artNetNode) {
  artNetNode.rdm = !quirks.noRdm;
  int number = 0;
  for (SimBind& bind : artNetNode.binds) {
    for (SimArtNetNodePort& port : bind.ports) {
      // Counts on across binds, so with four ports to a bind, number 5 is the first port of the
      // second bind.
      ++number;
      port.rdmOff = quirks.rdmOffPorts.count(number) != 0;
      port.idle = quirks.idlePorts.count(number) != 0;
    }
  }
  SimArtNetNodePort& first = artNetNode.binds.front().ports.front();
  if (quirks.firstPortDevices) first.devices = *quirks.firstPortDevices;
  // Goes into the extras rather than the device list, so the table gains an entry with no device
  // behind it.
  if (quirks.broadcastUidInTable) first.tableExtras.push_back({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // Has to follow the replacement of the devices so that it lands on the new first one. It
  // overwrites whatever timer that device brought along, even with 0, and an empty list is left
  // alone.
  if (!first.devices.empty()) first.devices.front().ackTimerTenths = quirks.ackTimerTenths;
}

// `index` is the node's place among all nodes and selects its address, MAC and claimed address.
// `k` is its place among the Art-Net nodes alone and selects its identity and quirks.
SimNode MakeArtNetNode(int index, int k, const SimulatorOptions& options) {
  SimNode node;
  node.index = index;
  const auto ownAddress = options.nodeAddresses.find(index);
  node.address = ownAddress != options.nodeAddresses.end()
                     ? ownAddress->second
                     : options.baseAddress + static_cast<Ipv4>(index);
  node.anPort = options.port;
  const int identity = options.identityOffset + k;
  // Locally administered MACs, apart from our nodes' 00:50:C2.
  node.mac = {0x02,
              0xA4,
              0x00,
              static_cast<std::uint8_t>(identity >> 16),
              static_cast<std::uint8_t>(identity >> 8),
              static_cast<std::uint8_t>(identity)};
  if (const auto mac = options.macs.find(index); mac != options.macs.end()) node.mac = mac->second;
  SimArtNetNode artNetNode;
  if (const auto claimed = options.claimedAddresses.find(index);
      claimed != options.claimedAddresses.end()) {
    artNetNode.claimedAddress = claimed->second;
  }
  artNetNode.shortName = Format("Art-Net %d", identity + 1);
  artNetNode.longName = Format("Simulated Art-Net 4 node %d", identity + 1);
  // Taken after any override from nodeAddresses, so it equals the address the node starts with.
  artNetNode.factoryAddress = node.address;
  artNetNode.unboundReplies = options.unboundReplies;
  const int ports = std::max(options.portsPerNode, 1);
  for (int p = 0; p < ports; ++p) {
    // Every fourth port opens a new bind, so six ports make one bind of four and one of two. Port
    // 0 always opens one, which keeps the later binds.back() valid.
    if (p % 4 == 0) {
      SimBind bind;
      // Sixteen consecutive identities share a Net and differ in Sub-Net: identity 35 gets Net 2
      // and Sub-Net 3. The Net wraps at 128 to stay within seven bits.
      bind.net = static_cast<std::uint8_t>((identity / 16) % 128);
      bind.subNet = static_cast<std::uint8_t>(identity % 16);
      artNetNode.binds.push_back(bind);
    }
    SimArtNetNodePort port;
    // A switch has 16 positions, so port 16 starts again at 0. The input sits one further and
    // wraps too: port 15 outputs on 15 and takes input on 0.
    port.portSwitch = static_cast<std::uint8_t>(p % 16);
    port.alsoInput = options.twoWayPorts;
    port.inputSwitch = static_cast<std::uint8_t>((p + 1) % 16);
    for (int d = 0; d < options.rdmDevices; ++d) {
      SimRdmDevice device;
      device.uid = {0x7F, 0xF0, 0, 0, 0, 0};
      // Packs node, port and device into the last four UID bytes: identity 0, port 1, device 2
      // gives 0x00010102. Ports and devices each have eight bits here, so UIDs stay distinct only
      // while both indexes are below 256.
      put_be32(&device.uid[2], static_cast<std::uint32_t>(((identity + 1) << 16) | (p << 8) | d));
      device.label = Format("Dimmer %d.%d.%d", identity + 1, p + 1, d + 1);
      // Devices follow one another without a gap in their four-channel mode: 1, 5, 9 and so on.
      device.startAddress = static_cast<std::uint16_t>(1 + 4 * d);
      // Four channels today; the others overlap the next device.
      device.personalities = {{4, "4 channels"}, {8, "8 channels, 16-bit"}, {1, "1 channel"}};
      device.sensors = {{0x00, 0x01, static_cast<std::int16_t>(30 + d), 21, 45, "Heat sink"}};
      device.deviceHours = static_cast<std::uint32_t>(1000 + d);
      port.devices.push_back(device);
    }
    artNetNode.binds.back().ports.push_back(port);
  }
  // Applied once all ports and devices exist, since the quirks alter them by port number.
  if (const auto q = options.artNetQuirks.find(k); q != options.artNetQuirks.end()) {
    ApplyQuirks(q->second, artNetNode);
  }
  // Deliver() tells the two kinds of node apart by whether this optional is set.
  node.artNet = std::move(artNetNode);
  return node;
}

// Takes address and port in host byte order, as the rest of the simulator keeps them, and converts
// both to network order.
sockaddr_in SocketAddress(Ipv4 address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}

// A non-blocking UDP socket bound to address:port, or -1 with the reason.
int OpenBoundSocket(Ipv4 address, std::uint16_t port, bool wildcard, std::string* error) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Format("socket: %s", std::strerror(errno));
    return -1;
  }
  const int on = 1;
  // Every node shares the port with the wildcard socket and with each other.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Only the wildcard socket has to learn each datagram's destination; on a node's own socket the
  // bound address already says it.
  if (wildcard) {
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);  // tells broadcast from unicast
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kWildcardReceiveBuffer, sizeof kWildcardReceiveBuffer);
  }
  const sockaddr_in sa = SocketAddress(address, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    *error = Format("cannot bind %s:%u: %s", FormatIpv4(address).c_str(), unsigned{port},
                    std::strerror(errno));
    // Closed after the message is built, because close() may change errno.
    close(fd);
    return -1;
  }
  return fd;
}

std::string DescribeDatagram(ByteView datagram) {
  // Art-Net is tried first, since its packets are also longer than three bytes and would otherwise
  // get the JOB label. That label rests on length alone and shows the third byte as the code.
  if (const auto opCode = ArtNetOpCode(datagram)) {
    return Format("ART-NET 0x%04X %zu bytes", unsigned{*opCode}, datagram.size());
  }
  if (datagram.size() >= 3) return Format("JOB 0x%02X %zu bytes", datagram[2], datagram.size());
  return Format("%zu bytes", datagram.size());
}

std::string Endpoint(Ipv4 address, std::uint16_t port) {
  return FormatIpv4(address) + ":" + std::to_string(port);
}

}  // namespace

// random_ is seeded from options_, not from the moved-from parameter; this works because options_
// is declared before random_ and so is initialised first. Negative node counts are taken as zero.
Simulator::Simulator(SimulatorOptions options)
    : options_(std::move(options)), random_(options_.randomSeed) {
  const int count = std::max(options_.nodeCount, 0);
  nodes_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) nodes_.push_back(MakeNode(i, options_));
  for (int k = 0; k < std::max(options_.artNetNodeCount, 0); ++k) {
    // Art-Net nodes come after all the others, so with three ordinary nodes the first Art-Net node
    // has index 3.
    nodes_.push_back(MakeArtNetNode(count + k, k, options_));
  }
  // These vectors run parallel to nodes_ and use the same index. No node is added or removed after
  // construction, so NodeCount() needs no lock.
  nodeFds_.assign(nodes_.size(), -1);
  boundAddresses_.assign(nodes_.size(), 0);
  artNetFds_.assign(nodes_.size(), -1);
  // The common port stands for "no Art-Net socket of its own"; MovedNodes() and FollowArtNetPort()
  // compare against it.
  artNetBoundPorts_.assign(nodes_.size(), options_.port);
  receiveBuffer_.resize(kReceiveBufferSize);
}

Simulator::~Simulator() {
  // The loop thread has to be joined before the descriptors it polls are closed.
  Stop();
  for (const int fd : nodeFds_) {
    if (fd >= 0) close(fd);
  }
  for (const int fd : artNetFds_) {
    if (fd >= 0) close(fd);
  }
  if (wildcardFd_ >= 0) close(wildcardFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

// Descriptors that are already open are kept, so a repeated call skips them. On failure the
// sockets opened so far stay open until the destructor closes them.
bool Simulator::Open(std::string* error) {
  std::string reason;
  if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    *error = Format("eventfd: %s", std::strerror(errno));
    return false;
  }
  if (wildcardFd_ < 0) wildcardFd_ = OpenBoundSocket(0, options_.port, true, &reason);
  if (wildcardFd_ < 0) {
    *error = reason;
    return false;
  }
  for (int i = 0; i < NodeCount(); ++i) {
    // A node without an address listens through the wildcard socket only.
    if (nodeFds_[i] >= 0 || nodes_[i].address == 0) continue;
    nodeFds_[i] = OpenBoundSocket(nodes_[i].address, options_.port, false, &reason);
    if (nodeFds_[i] < 0) {
      *error = reason;
      return false;
    }
    // Records what is really bound. MovedNodes() later compares it with the node's state to notice
    // a move.
    boundAddresses_[i] = nodes_[i].address;
    if (nodes_[i].anPort != options_.port && artNetFds_[i] < 0) {
      artNetFds_[i] = OpenBoundSocket(nodes_[i].address, nodes_[i].anPort, false, &reason);
      if (artNetFds_[i] < 0) {
        *error = reason;
        return false;
      }
      artNetBoundPorts_[i] = nodes_[i].anPort;
    }
  }
  return true;
}

// Open() must have succeeded first: poll() ignores negative descriptors, so without the eventfd
// Stop() could not wake the loop and its join would wait forever.
void Simulator::Start() {
  thread_ = std::thread([this] { Run(); });
}

// The eventfd keeps its count until it is read, so a Stop() that arrives before the loop reaches
// poll() still ends it. The thread id check keeps the loop thread from joining itself.
void Simulator::Stop() {
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Simulator::Run() {
  std::vector<pollfd> fds;
  std::vector<int> owners;  // node index per entry of fds; -1 for the wildcard socket
  for (;;) {
    // Rebuilt every round, because handling a datagram can close and open node sockets. Slots 0
    // and 1 are fixed, node sockets start at 2, and `owners` must grow in step with `fds`.
    fds.assign({pollfd{wakeFd_, POLLIN, 0}, pollfd{wildcardFd_, POLLIN, 0}});
    owners.assign({-1, -1});
    for (int i = 0; i < NodeCount(); ++i) {
      for (const int fd : {nodeFds_[i], artNetFds_[i]}) {
        if (fd < 0) continue;
        fds.push_back(pollfd{fd, POLLIN, 0});
        owners.push_back(i);
      }
    }
    const int ready = poll(fds.data(), fds.size(), PollTimeoutMs());
    // After a signal (EINTR) the fresh entries still have revents 0, so the round reads nothing
    // and goes on to SendDue().
    if (ready < 0 && errno != EINTR) {
      std::fprintf(stderr, "zoridu-sim: poll: %s\n", std::strerror(errno));
      break;
    }
    // A stop takes precedence over waiting datagrams; those and any queued replies are left as
    // they are.
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) ReceiveFrom(wildcardFd_, -1, options_.port);
    for (std::size_t k = 2; k < fds.size(); ++k) {
      // A node moved by an earlier datagram of this round has a new socket.
      if (fds[k].revents == 0) continue;
      const int node = owners[k];
      // The node's current descriptors are compared rather than trusting `fds`. If the kernel gave
      // the same number to the node's new socket, the read is harmless, as it does not block.
      if (nodeFds_[node] == fds[k].fd) ReceiveFrom(fds[k].fd, node, options_.port);
      if (artNetFds_[node] == fds[k].fd) ReceiveFrom(fds[k].fd, node, artNetBoundPorts_[node]);
    }
    // Comes after all reads and rebinds of the round, so a reply without delay leaves in the same
    // round, from the node's new socket if it moved.
    SendDue();
  }
  std::uint64_t drained = 0;  // so that the loop can run again after a Stop()
  [[maybe_unused]] const auto got = read(wakeFd_, &drained, sizeof drained);
}

void Simulator::ReceiveFrom(int fd, int socketNode, std::uint16_t port) {
  for (int n = 0; n < kMaxReadsPerWake; ++n) {
    sockaddr_in sender{};
    iovec iov{receiveBuffer_.data(), receiveBuffer_.size()};
    // Aligned for cmsghdr because the CMSG macros read headers straight out of this buffer.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(fd, &message, MSG_DONTWAIT);
    // Zero is not an end of stream on UDP but an empty datagram, which is delivered like any
    // other.
    if (received < 0) return;  // EAGAIN: drained; anything else: try again on the next poll

    const ByteView datagram(receiveBuffer_.data(), static_cast<std::size_t>(received));
    const Ipv4 from = ntohl(sender.sin_addr.s_addr);
    const std::uint16_t fromPort = ntohs(sender.sin_port);
    // Only the routing holds the lock: sockets are opened and lines printed after.
    std::vector<std::string> log;
    std::vector<Move> moves;
    {
      std::lock_guard lock(stateMutex_);
      if (socketNode >= 0) {
        Deliver(socketNode, datagram, from, fromPort, false, port, log);
      } else {
        bool known = false;
        Ipv4 destination = kBroadcast;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
          if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            // Copied out because CMSG_DATA() is not guaranteed to be aligned for in_pktinfo.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            destination = ntohl(info.ipi_addr.s_addr);
            known = true;
          }
        }
        // The limited broadcast reaches every node, a directed one the nodes
        // whose broadcast setting it is. Unicast here names no node with a
        // socket of its own (one whose move failed listens to broadcasts only).
        for (int i = 0; i < NodeCount(); ++i) {
          if (!known || destination == kBroadcast || destination == nodes_[i].broadcast) {
            Deliver(i, datagram, from, fromPort, true, port, log);
          }
        }
      }
      // Collected under the lock because it reads nodes_; Rebind() then works from the copies
      // without holding up other threads.
      moves = MovedNodes();
    }
    Rebind(moves);  // before waiters hear of the move, so that they find the node there
    stateChanged_.notify_all();
    for (const std::string& line : log) std::fputs(line.c_str(), stdout);
  }
}

// A node's own entry replaces the shared faults entirely, with no merging field by field. The
// reference is mutable and goes on to HandleBootSide(), so a change made there to the shared
// options shows for every node without an entry.
FaultOptions& Simulator::FaultsOf(int node) {
  const auto own = options_.nodeFaults.find(node);
  return own != options_.nodeFaults.end() ? own->second : options_.faults;
}

// Runs once per receiving node, so one broadcast is counted, dropped or answered separately for
// each. Fault checks come first, then the protocol sides.
void Simulator::Deliver(int node, ByteView datagram, Ipv4 from, std::uint16_t fromPort,
                        bool broadcast, std::uint16_t arrivedAtPort,
                        std::vector<std::string>& log) {
  SimNode& state = nodes_[node];
  FaultOptions& faults = FaultsOf(node);
  // Formatted before the handlers run, so the log lines name the address at which the datagram
  // arrived even if it moves the node.
  const std::string address = FormatIpv4(state.address);
  ++counts_.received;
  // Only a Set IP Address command naming this node's MAC is caught here; anything else goes on as
  // usual. The handlers are bypassed, so the node's state does not change, and refusal wins when
  // both faults are set.
  if (faults.refuseNewAddress || faults.acknowledgeNewAddressAndStay) {
    const auto frame = ParseJobFrame(datagram);
    if (frame && frame->code == job::kSetIpAddress) {
      const auto command = ParseSetIpAddress(datagram);
      if (command && command->mac == state.mac) {
        const Bytes answer =
            BuildJobFrame(faults.refuseNewAddress ? job::kStatusError : job::kStatusOk, {});
        outbox_.push_back(Outgoing{node, from, fromPort, answer, std::chrono::steady_clock::now()});
        return;
      }
    }
  }
  // With 3, the node hears everything until three blocks are written and nothing afterwards. With
  // 0 it is deaf from the start, and a negative value turns the fault off.
  const bool unplugged =
      faults.vanishAfterBlocks >= 0 && state.blocksWritten >= faults.vanishAfterBlocks;
  // With a share of 0.25 a draw of 0.1 is dropped and one of 0.4 is kept. No number is drawn for a
  // node without a drop share, so such nodes do not shift the seeded sequence.
  if (unplugged || (faults.dropShare > 0 &&
                    std::uniform_real_distribution<double>(0.0, 1.0)(random_) < faults.dropShare)) {
    if (options_.verbose) {
      log.push_back(Format("node %s drops %s from %s\n", address.c_str(),
                           DescribeDatagram(datagram).c_str(), Endpoint(from, fromPort).c_str()));
    }
    ++counts_.dropped;
    return;
  }
  if (options_.verbose) {
    log.push_back(Format("node %s <- %s%s %s\n", address.c_str(), Endpoint(from, fromPort).c_str(),
                         broadcast ? " (broadcast)" : "", DescribeDatagram(datagram).c_str()));
  }
  const auto due = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(std::max(faults.replyDelayMs, 0));
  // Replies wait in the outbox until the node has moved to an address it was
  // just given, so that a tool which sees the answer finds the node there.
  const ReplyFn reply = [this, node, from, fromPort, due](const Bytes& bytes) {
    outbox_.push_back(Outgoing{node, from, fromPort, bytes, due});
  };
  // A node with an Art-Net port of its own hears Art-Net only there.
  const bool artNetHere = state.anPort == options_.port || arrivedAtPort == state.anPort;
  std::string why;  // the parser's reason, when one refused the datagram
  // The sides are asked in order and the first to return true ends the search. A node with artNet
  // set is never offered job or bootloader datagrams.
  const bool handled =
      state.artNet
          ? HandleArtNetNodeSide(state, datagram, reply, &why)
          : HandleJobSide(state, datagram, broadcast, reply) ||
                (artNetHere && HandleArtNetSide(state, datagram, broadcast, reply, &why)) ||
                HandleBootSide(state, datagram, faults, reply);
  if (!handled && options_.verbose) {
    log.push_back(Format("node %s ignores %s\n", address.c_str(),
                         why.empty() ? DescribeDatagram(datagram).c_str() : why.c_str()));
  }
}

std::vector<Simulator::Move> Simulator::MovedNodes() const {
  std::vector<Move> moves;
  for (int i = 0; i < NodeCount(); ++i) {
    if (nodes_[i].address != boundAddresses_[i] || nodes_[i].anPort != artNetBoundPorts_[i]) {
      moves.push_back(Move{i, nodes_[i].address, nodes_[i].anPort});
    }
  }
  return moves;
}

void Simulator::Rebind(const std::vector<Move>& moves) {
  for (const Move& move : moves) {
    const int i = move.node;
    if (move.address != boundAddresses_[i]) {
      if (nodeFds_[i] >= 0) close(nodeFds_[i]);
      std::string reason;
      nodeFds_[i] = OpenBoundSocket(move.address, options_.port, false, &reason);
      // Recorded even if the bind failed; otherwise MovedNodes() would report the node again and
      // the bind would be retried after every datagram.
      boundAddresses_[i] = move.address;
      // Its Art-Net socket follows it to the new address.
      if (artNetFds_[i] >= 0) close(artNetFds_[i]);
      artNetFds_[i] = -1;
      // Going back to the common port makes the FollowArtNetPort() call below see a difference for
      // a node with its own port, and so open that port on the new address.
      artNetBoundPorts_[i] = options_.port;
      if (nodeFds_[i] < 0) {
        std::printf("node %d: %s; listening to broadcasts only\n", i + 1, reason.c_str());
      } else if (options_.verbose) {
        std::printf("node %d moved to %s\n", i + 1, FormatIpv4(move.address).c_str());
      }
    }
    // Also reached when only the port changed; it returns at once if the right port is already
    // bound.
    FollowArtNetPort(i, move.address, move.anPort);
  }
}

void Simulator::FollowArtNetPort(int i, Ipv4 address, std::uint16_t wanted) {
  if (wanted == artNetBoundPorts_[i]) return;
  if (artNetFds_[i] >= 0) close(artNetFds_[i]);
  artNetFds_[i] = -1;
  // Set before the attempt to open, so a port that cannot be bound is reported once and not tried
  // again after each datagram.
  artNetBoundPorts_[i] = wanted;
  // The node's main socket already listens on the common port, so no second one is needed.
  if (wanted == options_.port) return;
  std::string reason;
  artNetFds_[i] = OpenBoundSocket(address, wanted, false, &reason);
  if (artNetFds_[i] < 0) {
    std::printf("node %d: %s; Art-Net on port %u unheard\n", i + 1, reason.c_str(),
                unsigned{wanted});
  }
}

// Sends without holding stateMutex_, using only what the loop thread owns; that is why the log
// line takes the address from boundAddresses_ and not from nodes_.
void Simulator::SendDue() {
  const auto now = std::chrono::steady_clock::now();
  int sentNow = 0;
  while (!outbox_.empty() && outbox_.front().due <= now) {
    const Outgoing out = std::move(outbox_.front());
    outbox_.pop_front();
    // Every reply leaves from the job port, Art-Net answers included: a real
    // node with an Art-Net port of its own answers from 6454 too. A node
    // without a socket of its own answers through the wildcard one.
    const int fd = nodeFds_[out.node] >= 0 ? nodeFds_[out.node] : wildcardFd_;
    const sockaddr_in to = SocketAddress(out.address, out.port);
    const ssize_t sent = sendto(fd, out.bytes.data(), out.bytes.size(), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A failed send is not counted, and the reply is not queued again.
    if (sent >= 0) ++sentNow;
    if (options_.verbose) {
      std::printf("node %s -> %s %s%s\n", FormatIpv4(boundAddresses_[out.node]).c_str(),
                  Endpoint(out.address, out.port).c_str(), DescribeDatagram(out.bytes).c_str(),
                  sent < 0 ? Format(" (send failed: %s)", std::strerror(errno)).c_str() : "");
    }
  }
  if (options_.verbose) std::fflush(stdout);
  if (sentNow > 0) {
    {
      // The lock is taken once for the whole batch and released before the notification, so woken
      // waiters can take it straight away.
      std::lock_guard lock(stateMutex_);
      counts_.sent += sentNow;
    }
    stateChanged_.notify_all();
  }
}

// An empty outbox gives -1, which lets poll() sleep until a datagram or Stop() arrives. Rounding
// up matters: 0.4 ms left becomes 1 ms, where 0 would make the loop spin until the reply is due.
// An overdue reply gives 0.
int Simulator::PollTimeoutMs() const {
  if (outbox_.empty()) return -1;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(outbox_.front().due -
                                                                 std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

// Throws std::out_of_range for an index that names no node. The copy includes the flash, 1 MiB
// once the node has one.
SimNode Simulator::NodeSnapshot(int index) const {
  std::lock_guard lock(stateMutex_);
  return nodes_.at(static_cast<std::size_t>(index));
}

// The predicate is tested at once and again after each notification, always with stateMutex_ held.
// It must therefore not call NodeSnapshot(), Counts() or DescribeNodes(), which lock the same
// non-recursive mutex, and must not keep the span.
bool Simulator::WaitUntil(const std::function<bool(std::span<const SimNode>)>& predicate,
                          std::chrono::milliseconds timeout) {
  std::unique_lock lock(stateMutex_);
  return stateChanged_.wait_for(lock, timeout, [&] { return predicate(nodes_); });
}

SimulatorCounts Simulator::Counts() const {
  std::lock_guard lock(stateMutex_);
  return counts_;
}

// Woken by SendDue() as well as by received datagrams, since replies change the counts too. The
// predicate runs under the lock, with the same restriction as in WaitUntil().
bool Simulator::WaitUntilCounts(const std::function<bool(const SimulatorCounts&)>& predicate,
                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(stateMutex_);
  return stateChanged_.wait_for(lock, timeout, [&] { return predicate(counts_); });
}

// Numbers the nodes from 1, as the messages of Rebind() do, and shows the common port even for a
// node with an Art-Net port of its own.
std::string Simulator::DescribeNodes() const {
  std::lock_guard lock(stateMutex_);
  std::string text;
  for (const SimNode& node : nodes_) {
    const std::string mac = MacText(node.mac);
    if (node.artNet) {
      std::size_t ports = 0;
      // Ports are summed over all binds, so two binds of four and two ports show as 6.
      for (const SimBind& bind : node.artNet->binds) ports += bind.ports.size();
      text += Format("node %d: %s:%u  MAC %s  other maker's Art-Net, %zu ports  \"%s\"\n",
                     node.index + 1, FormatIpv4(node.address).c_str(), unsigned{options_.port},
                     mac.c_str(), ports, node.artNet->shortName.c_str());
      continue;
    }
    const auto& u = node.rdmUid;
    text += Format("node %d: %s:%u  MAC %s  UID %02X%02X:%02X%02X%02X%02X  \"%s\"\n",
                   node.index + 1, FormatIpv4(node.address).c_str(), unsigned{options_.port},
                   mac.c_str(), u[0], u[1], u[2], u[3], u[4], u[5], node.longName.c_str());
  }
  return text;
}

}  // namespace varnok::sim
