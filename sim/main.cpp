// zoridu-sim: simulated Pellion Zoridu nodes on loopback addresses, for
// trying the tool without hardware, and a DMX sender (sACN and ArtDmx) for
// measuring a receiver. Runs until SIGINT or SIGTERM, or until the sending
// time is up.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/mac.h"
#include "common/text_format.h"
#include "common/version.h"
#include "net/ipv4_text.h"
#include "sim/dmx_sender.h"
#include "sim/loopback_only.h"
#include "sim/simulator.h"

namespace {

using varnok::sim::DmxSenderOptions;
using varnok::sim::SimulatorOptions;

// One string of joined literals, printed to stdout for --help and to stderr after an option that
// is unknown or has a bad value. A new option needs its lines here as well as its branch in
// ReadOptions.
constexpr const char* kUsage =
    "usage: zoridu-sim [options]\n"
    "  --nodes N               number of our nodes (default 3; 0 for none)\n"
    "  --artnet-nodes N        also N Art-Net 4 nodes (another maker's), after ours\n"
    "  --ports-per-node P      their output ports, four to a BindIndex (default 4)\n"
    "  --rdm-devices D         RDM devices behind each of their ports (default 0)\n"
    "  --artnet-no-rdm N       Art-Net node N (1 for the first) says it has no RDM\n"
    "  --artnet-rdm-off N:P    port P of Art-Net node N reports RDM disabled\n"
    "  --artnet-idle-port N:P  port P of Art-Net node N outputs no data and answers no RDM\n"
    "  --artnet-broadcast-uid N  port 1 of Art-Net node N lists FFFF:FFFFFFFF in its table\n"
    "  --artnet-ack-timer N:T  the first device on port 1 of Art-Net node N answers a SET\n"
    "                          with ACK_TIMER (T tenths of a second), its ACK queued\n"
    "  --artnet-two-way        their ports receive DMX too, on the next universe\n"
    "  --artnet-unbound        they answer as older nodes: 207-byte replies without\n"
    "                          a BindIndex, one for every four ports\n"
    "  --base A.B.C.D          address of the first node (default 127.0.0.2)\n"
    "  --port P                UDP port of every node (default 6454)\n"
    "  --delay MS              wait before every reply\n"
    "  --short-settings        answer settings requests with 27 bytes\n"
    "  --outputs-ok            answer Set outputs with a plain OK (0x97)\n"
    "  --outputs-ignored       neither take nor answer Set outputs\n"
    "  --drop SHARE            ignore this share (0-1) of received datagrams\n"
    "  --fail-block ADDR:TIMES answer the block at ADDR with an error TIMES times\n"
    "  --never-boot            never enter the bootloader\n"
    "  --reject-image          answer every start command with an error\n"
    "  --artnet-port N:P       node N (1 for the first) hears Art-Net on port P\n"
    "                          (and answers from the common port)\n"
    "  --node-address N:A      node N (either kind) answers from address A, which\n"
    "                          another node may share\n"
    "  --node-mac N:M          node N (either kind) has MAC M, which another may share\n"
    "  --claim-address N:A     Art-Net node N names A in its ArtPollReply, not its own\n"
    "                          address (with --node-mac: a forger answering for another)\n"
    "  --image-out PATH        write the flash image here after StartProgram\n"
    "  --send-sacn N           send N sACN universes (1..N) to their multicast groups,\n"
    "                          with universe discovery every 10 s\n"
    "  --send-artdmx N         send N Art-Net universes (port-addresses 0..N-1) as ArtDmx\n"
    "  --send-rate R           packets a second of each universe (default 44)\n"
    "  --send-priority P       the sACN priority (default 100)\n"
    "  --send-seconds S        stop sending after S seconds (default: at SIGINT or SIGTERM)\n"
    "  --send-to A.B.C.D       sACN unicast to A instead of the groups; ArtDmx to A\n"
    "                          (default 127.0.0.1); the sender sends from --base\n"
    "  --send-artnet-port P    send ArtDmx to port P (default 6454)\n"
    "                          At the end the sender prints one line:\n"
    "                          sent: sacn=N artdmx=M discovery=D errors=E\n"
    "  --quiet                 print no line per datagram\n"
    "  --version               print the version and exit\n"
    "Run it inside a private network namespace (scripts/private-net).\n";

// Whole-text unsigned number (decimal, 0x hex or 0 octal), or false.
bool ReadNumber(std::string_view text, unsigned long max, unsigned long* value) {
  // strtoul needs a terminated string, and a string_view cut out of "N:V" has no terminator of its
  // own, so it works on a copy.
  const std::string copy(text);
  // strtoul takes a minus sign and wraps the result, so "-1" would come out as the largest
  // unsigned long; it is refused before the call.
  if (copy.empty() || copy[0] == '-') return false;
  char* end = nullptr;
  // strtoul reports overflow only through errno and doesn't clear it on success, so an old error
  // would make a good number look bad.
  errno = 0;
  const unsigned long number = std::strtoul(copy.c_str(), &end, 0);
  // The end pointer must stand at the terminator: "12x" stops at the x and is refused, while
  // "0x10" gives 16 and "010" gives 8.
  if (errno != 0 || *end != '\0' || number > max) return false;
  *value = number;
  return true;
}

// The share is written only on success, so after a refusal the caller's value is unchanged.
bool ReadShare(const char* text, double* share) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Written as a negated range test because strtod also reads "nan", for which both comparisons
  // are false; this form refuses it. Both ends, 0 and 1, are allowed.
  if (end == text || *end != '\0' || !(value >= 0.0 && value <= 1.0)) return false;
  *share = value;
  return true;
}

// Reads "ADDR:TIMES". "0x8000:3" makes the block at 32768 fail three times; the address limit of
// 32 bits keeps the cast below from losing anything.
bool ReadFailBlock(std::string_view text, SimulatorOptions* options) {
  const auto colon = text.find(':');
  unsigned long address = 0, times = 0;
  if (colon == std::string_view::npos ||
      !ReadNumber(text.substr(0, colon), 0xFFFFFFFFul, &address) ||
      !ReadNumber(text.substr(colon + 1), 1000000ul, &times)) {
    return false;
  }
  // Given again for the same address, the later count replaces the earlier one; other addresses
  // keep theirs.
  options->faults.failBlockTimes[static_cast<std::uint32_t>(address)] = static_cast<int>(times);
  return true;
}

// Reads "N:P" for --artnet-port. Neither number may be 0: nodes are counted from 1, and a node
// can't be told to listen on port 0.
bool ReadArtNetPort(std::string_view text, SimulatorOptions* options) {
  const auto colon = text.find(':');
  unsigned long node = 0, port = 0;
  if (colon == std::string_view::npos || !ReadNumber(text.substr(0, colon), 100000, &node) ||
      node == 0 || !ReadNumber(text.substr(colon + 1), 65535, &port) || port == 0) {
    return false;
  }
  // The map is keyed by an index from 0, so "2:7000" stores port 7000 under key 1.
  options->artNetPorts[static_cast<int>(node - 1)] = static_cast<std::uint16_t>(port);
  return true;
}

// "N:VALUE" with N counted from 1: the node's index and the value's text.
bool ReadNodeValue(std::string_view text, int* index, std::string_view* value) {
  // The split is at the first colon, so a value that has colons itself, such as a MAC address,
  // stays whole: "3:02:00:00:00:00:01" gives index 2 and the value "02:00:00:00:00:01".
  const auto colon = text.find(':');
  unsigned long node = 0;
  if (colon == std::string_view::npos || !ReadNumber(text.substr(0, colon), 100000, &node) ||
      node == 0) {
    return false;
  }
  *index = static_cast<int>(node - 1);
  *value = text.substr(colon + 1);
  return true;
}

// Serves both --node-address and --claim-address; the map passed in decides which of the two is
// set. The map is untouched when the text is refused.
bool ReadNodeAddress(std::string_view text, std::map<int, varnok::Ipv4>* into) {
  int index = 0;
  std::string_view value;
  if (!ReadNodeValue(text, &index, &value)) return false;
  const std::optional<varnok::Ipv4> address = varnok::ParseIpv4(std::string(value));
  if (!address || *address == varnok::kBroadcast || *address == 0) return false;
  (*into)[index] = *address;
  return true;
}

// No check against the other nodes' MACs is made here, since two nodes may share one on purpose.
bool ReadNodeMac(std::string_view text, SimulatorOptions* options) {
  int index = 0;
  std::string_view value;
  if (!ReadNodeValue(text, &index, &value)) return false;
  const std::optional<varnok::Mac> mac = varnok::ParseMac(value);
  if (!mac) return false;
  options->macs[index] = *mac;
  return true;
}

// "N:V" with N from 1 (an Art-Net node) and V up to `max`.
bool ReadNodeAndValue(std::string_view text, unsigned long max, int* node, unsigned long* value) {
  // V may be 0 here. ReadQuirk, which uses this for ports and timer tenths, refuses 0 itself.
  const auto colon = text.find(':');
  unsigned long n = 0;
  if (colon == std::string_view::npos || !ReadNumber(text.substr(0, colon), 100000, &n) || n == 0 ||
      !ReadNumber(text.substr(colon + 1), max, value)) {
    return false;
  }
  *node = static_cast<int>(n - 1);
  return true;
}

// The quirks of one Art-Net node: "--artnet-no-rdm N" and the like.
bool ReadQuirk(std::string_view arg, std::string_view value, SimulatorOptions* options) {
  int node = 0;
  unsigned long number = 0;
  // These two options carry only a node number, with no colon; the others below need "N:V".
  if (arg == "--artnet-no-rdm" || arg == "--artnet-broadcast-uid") {
    if (!ReadNumber(value, 100000, &number) || number == 0) return false;
    // operator[] makes the node's entry on first use and finds it again later, so several quirk
    // options for one node add up instead of replacing each other.
    auto& quirks = options->artNetQuirks[static_cast<int>(number - 1)];
    (arg == "--artnet-no-rdm" ? quirks.noRdm : quirks.broadcastUidInTable) = true;
    return true;
  }
  if (arg == "--artnet-ack-timer") {
    // The limit is what the 16-bit field holds. Zero is refused because a device with
    // ackTimerTenths at 0 answers a SET without the timer, so the option would do nothing.
    if (!ReadNodeAndValue(value, 0xFFFF, &node, &number) || number == 0) return false;
    options->artNetQuirks[node].ackTimerTenths = static_cast<std::uint16_t>(number);
    return true;
  }
  // What remains is --artnet-rdm-off and --artnet-idle-port. A new quirk needs its own branch
  // above, or it would be taken for an idle port. The limit of 1020 is the same as for
  // --ports-per-node.
  if (!ReadNodeAndValue(value, 1020, &node, &number) || number == 0) return false;
  // The node becomes an index from 0 but the port number is kept as typed, from 1: "2:3" puts port
  // 3 in the set of the node with index 1. Repeating the option adds further ports.
  auto& quirks = options->artNetQuirks[node];
  (arg == "--artnet-rdm-off" ? quirks.rdmOffPorts : quirks.idlePorts)
      .insert(static_cast<int>(number));
  return true;
}

// A number above 0 and up to `max`, decimals allowed, or false.
bool ReadPositive(const char* text, double max, double* value) {
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  // As in ReadShare, the negated test also refuses "nan", and infinity fails the upper limit. Zero
  // is refused too: a rate or a duration of 0 has no use.
  if (end == text || *end != '\0' || !(number > 0.0 && number <= max)) return false;
  *value = number;
  return true;
}

// ReadOptions hands an argument to ReadSenderOption only if its name is found here, so a new
// sender option must be added in both places.
bool IsSenderOption(std::string_view arg) {
  for (const char* name : {"--send-sacn", "--send-artdmx", "--send-rate", "--send-priority",
                           "--send-seconds", "--send-to", "--send-artnet-port"}) {
    if (arg == name) return true;
  }
  return false;
}

// The value of one of the sender's options; false when it is not one.
bool ReadSenderOption(std::string_view arg, const char* value, DmxSenderOptions* sender) {
  unsigned long number = 0;
  if (arg == "--send-sacn") {
    // Zero is accepted here and means no sACN; ReadOptions checks at the end that at least one
    // kind of universe was asked for.
    if (!ReadNumber(value, varnok::sacn::kLargestUniverse, &number)) return false;
    sender->sacnUniverses = static_cast<int>(number);
  } else if (arg == "--send-artdmx") {
    // The value is a count, not an address: 0x8000 universes use the port-addresses 0 to 0x7FFF,
    // the whole 15-bit range.
    if (!ReadNumber(value, 0x8000, &number)) return false;  // 15-bit port-addresses
    sender->artDmxUniverses = static_cast<int>(number);
  } else if (arg == "--send-rate") {
    return ReadPositive(value, 10000.0, &sender->rate);
  } else if (arg == "--send-priority") {
    // The limit must fit in the one byte the priority is narrowed to below.
    if (!ReadNumber(value, varnok::sacn::kLargestPriority, &number)) return false;
    sender->priority = static_cast<std::uint8_t>(number);
  } else if (arg == "--send-seconds") {
    // Read into a local first, so that the optional stays empty, meaning no time limit, unless a
    // good value was given.
    double seconds = 0;
    if (!ReadPositive(value, 1e7, &seconds)) return false;
    sender->seconds = seconds;
  } else if (arg == "--send-to") {
    // Only the form of the address is checked here; DmxSender::Open refuses a destination outside
    // the loopback.
    const std::optional<varnok::Ipv4> to = varnok::ParseIpv4(value);
    if (!to || *to == 0 || *to == varnok::kBroadcast) return false;
    // Setting sendTo is what switches sACN from multicast to unicast. ArtDmx is unicast either way
    // and only changes its destination.
    sender->sendTo = *to;
    sender->artDmxTo = *to;
  } else if (arg == "--send-artnet-port") {
    if (!ReadNumber(value, 65535, &number) || number == 0) return false;
    sender->artNetPort = static_cast<std::uint16_t>(number);
  }
  return true;
}

// False (after a message) when the command line is not understood.
bool ReadOptions(int argc, char** argv, SimulatorOptions* options, DmxSenderOptions* sender) {
  // Remembered apart from the universe counts, so that a lone --send-rate, or --send-sacn 0, is
  // reported instead of being silently without effect.
  bool senderOptionGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char* name = argv[i];
    const std::string_view arg = name;
    // The last argument has no value after it. Each option that needs one tests hasValue, and the
    // text falls back to an empty string so that it is never a null or past-the-end pointer.
    const bool hasValue = i + 1 < argc;
    const char* value = hasValue ? argv[i + 1] : "";
    // Fresh for each argument: a ReadNumber that fails leaves it at 0 and not at the number of an
    // earlier option.
    unsigned long number = 0;
    bool ok = true;
    if (arg == "--nodes") {
      // After a failure a 0 is stored, but nothing uses it: the check of ok at the end of the loop
      // body ends the program's start.
      ok = hasValue && ReadNumber(value, 100000, &number);
      options->nodeCount = static_cast<int>(number);
      // Steps over the value, so that it isn't read as an option in the next turn. Options without
      // a value must not do this.
      ++i;
    } else if (arg == "--artnet-nodes") {
      ok = hasValue && ReadNumber(value, 100000, &number);
      options->artNetNodeCount = static_cast<int>(number);
      ++i;
    } else if (arg == "--ports-per-node") {
      // A node must have at least one port, while the node and device counts may be 0.
      ok = hasValue && ReadNumber(value, 1020, &number) && number > 0;
      options->portsPerNode = static_cast<int>(number);
      ++i;
    } else if (arg == "--rdm-devices") {
      ok = hasValue && ReadNumber(value, 1000, &number);
      options->rdmDevices = static_cast<int>(number);
      ++i;
    } else if (arg == "--base") {
      const std::optional<varnok::Ipv4> base = varnok::ParseIpv4(value);
      ok = hasValue && base && *base != varnok::kBroadcast;
      options->baseAddress = base.value_or(0);
      // The sender sends from the same address as the first node has, so --base moves both.
      sender->source = options->baseAddress;
      ++i;
    } else if (arg == "--port") {
      ok = hasValue && ReadNumber(value, 65535, &number) && number > 0;
      options->port = static_cast<std::uint16_t>(number);
      ++i;
    } else if (arg == "--delay") {
      // In milliseconds, so the longest delay is ten minutes.
      ok = hasValue && ReadNumber(value, 600000, &number);
      options->faults.replyDelayMs = static_cast<int>(number);
      ++i;
    } else if (arg == "--drop") {
      ok = hasValue && ReadShare(value, &options->faults.dropShare);
      ++i;
    } else if (arg == "--fail-block") {
      ok = hasValue && ReadFailBlock(value, options);
      ++i;
    } else if (arg == "--image-out") {
      ok = hasValue;
      // Keeps the pointer's text as the path without trying to open it, so a path that can't be
      // written isn't noticed here.
      options->faults.imageOutputPath = value;
      ++i;
    } else if (arg == "--artnet-two-way") {
      options->twoWayPorts = true;
    } else if (arg == "--artnet-unbound") {
      options->unboundReplies = true;
    } else if (arg == "--short-settings") {
      options->shortSettingsReply = true;
    } else if (arg == "--outputs-ok") {
      options->outputsSetWithPlainOk = true;
    } else if (arg == "--outputs-ignored") {
      // Takes precedence over --outputs-ok when both are given: the node drops the Set outputs
      // command before it comes to choosing an answer.
      options->outputsSetIgnored = true;
    } else if (arg == "--never-boot") {
      options->faults.neverEnterBootloader = true;
    } else if (arg == "--reject-image") {
      options->faults.rejectImage = true;
    } else if (arg == "--artnet-port") {
      // Stored by index without comparing it to the node count, since --artnet-nodes may still
      // come later on the command line.
      ok = hasValue && ReadArtNetPort(value, options);
      ++i;
    } else if (arg == "--node-address") {
      ok = hasValue && ReadNodeAddress(value, &options->nodeAddresses);
      ++i;
    } else if (arg == "--node-mac") {
      ok = hasValue && ReadNodeMac(value, options);
      ++i;
    } else if (arg == "--claim-address") {
      ok = hasValue && ReadNodeAddress(value, &options->claimedAddresses);
      ++i;
    } else if (arg == "--artnet-no-rdm" || arg == "--artnet-broadcast-uid" ||
               arg == "--artnet-ack-timer" || arg == "--artnet-rdm-off" ||
               arg == "--artnet-idle-port") {
      ok = hasValue && ReadQuirk(arg, value, options);
      ++i;
    } else if (IsSenderOption(arg)) {
      ok = hasValue && ReadSenderOption(arg, value, sender);
      senderOptionGiven = true;
      ++i;
    } else if (arg == "--quiet") {
      options->verbose = false;
    } else if (arg == "--version") {
      // Exits during parsing, before the check for network interfaces in main, so --version and
      // --help work outside a private namespace too. Arguments after them are not looked at.
      std::printf("zoridu-sim %s\n", varnok::kVersion);
      std::exit(0);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "zoridu-sim: unknown option %s\n%s", name, kUsage);
      return false;
    }
    // The one place where a bad value is reported; each branch only sets ok. The options may be
    // half filled at this point, and main gives up without using them.
    if (!ok) {
      std::fprintf(stderr, "zoridu-sim: bad or missing value for %s\n%s", name, kUsage);
      return false;
    }
  }
  // Tested after the loop, so the order of options doesn't matter: "--send-rate 30 --send-sacn 4"
  // is as good as the reverse.
  if (senderOptionGiven && sender->sacnUniverses == 0 && sender->artDmxUniverses == 0) {
    std::fprintf(stderr, "zoridu-sim: the --send-... options need --send-sacn or --send-artdmx\n");
    return false;
  }
  return true;
}

// One socket per node plus a few: 1000 nodes need more than the usual 1024.
void RaiseFileLimit() {
  // Raises the soft limit to the hard one, which a process may do without privileges. Failure is
  // not reported; a socket that can't be opened later shows up in the Open calls.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Waits for SIGINT or SIGTERM (blocked in every thread, read from a
// signalfd) or for `finishedFd` to become readable (-1: never); the signal,
// or 0 when the descriptor woke it.
int WaitForTheEnd(const sigset_t& stopSignals, int finishedFd) {
  // The signals must already be blocked when this is called. Otherwise their default action would
  // end the process before the counts are printed.
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  // Without a signalfd, sigwait takes the blocked signals directly.
  if (signals < 0) {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return signal;
  }
  // poll skips an entry with a negative descriptor and leaves its revents at 0, which is why -1
  // can stand for no sender.
  pollfd fds[] = {{signals, POLLIN, 0}, {finishedFd, POLLIN, 0}};
  // An interrupted poll is started again. With no timeout it otherwise returns only when a
  // descriptor is ready or on another error.
  while (poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  int signal = 0;
  signalfd_siginfo info{};
  // If the signal and the end of sending come together, the signal is the one reported. A read
  // that isn't a whole record leaves the result at 0.
  if ((fds[0].revents & POLLIN) && read(signals, &info, sizeof info) == sizeof info)
    signal = static_cast<int>(info.ssi_signo);
  close(signals);
  return signal;
}

// The sender's one line for scripts, and what the system refused, by reason.
void PrintSent(const varnok::sim::DmxSenderCounts& counts) {
  // The errors figure is the sum over all reasons. The casts are needed because uint64_t isn't
  // unsigned long long on every platform, and %llu expects exactly that.
  std::printf("sent: sacn=%llu artdmx=%llu discovery=%llu errors=%llu\n",
              static_cast<unsigned long long>(counts.sacn),
              static_cast<unsigned long long>(counts.artDmx),
              static_cast<unsigned long long>(counts.discovery),
              static_cast<unsigned long long>(counts.Refused()));
  // The reasons go to stderr, one line per errno, so that a script reading stdout isn't given
  // lines it doesn't expect.
  for (const auto& [error, times] : counts.refusedBy)
    std::fprintf(stderr, "zoridu-sim: %llu sends refused: %s\n",
                 static_cast<unsigned long long>(times), std::strerror(error));
}

}  // namespace

// Exit status 2 means the command line was refused, 1 that the surroundings or the sockets were,
// and 0 a finished run.
int main(int argc, char** argv) {
  SimulatorOptions options;
  options.verbose = true;
  DmxSenderOptions senderOptions;
  if (!ReadOptions(argc, argv, &options, &senderOptions)) return 2;
  // One universe of either kind makes it a sender. Without one the nodes' part is taken even when
  // there are no nodes, so the program still waits for a signal.
  const bool sending = senderOptions.sacnUniverses > 0 || senderOptions.artDmxUniverses > 0;
  // With --nodes 0 the sender runs alone: no node socket holds a port.
  const bool nodes = !sending || options.nodeCount > 0 || options.artNetNodeCount > 0;

  std::string others;
  // Checked before any socket is opened, so nothing can be sent on a machine with other
  // interfaces.
  if (!varnok::sim::OnlyLoopbackInterfaces(&others)) {
    std::fprintf(stderr,
                 "zoridu-sim: this machine has network interfaces besides lo (%s); run inside a "
                 "private network namespace, e.g. scripts/private-net zoridu-sim\n",
                 others.c_str());
    return 1;
  }
  // Has to come before the simulator opens its sockets, as the limit applies at the moment a
  // descriptor is made.
  RaiseFileLimit();

  // The signals are taken by WaitForTheEnd below, never by a handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before Start() makes any thread, because a new thread inherits the mask of the one
  // that creates it. A thread with the signals unblocked could receive them and end the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The sender's refusals come before any node starts.
  std::string error;
  // Built even when nothing is to be sent; then it is never opened or started.
  varnok::sim::DmxSender sender(senderOptions);
  if (sending && !sender.Open(&error)) {
    std::fprintf(stderr, "zoridu-sim: %s\n", error.c_str());
    return 1;
  }
  varnok::sim::Simulator simulator(options);
  if (nodes) {
    // An early return here still runs the destructors, and the sender's closes the sockets it has
    // opened.
    if (!simulator.Open(&error)) {
      std::fprintf(stderr, "zoridu-sim: %s\n", error.c_str());
      return 1;
    }
    std::fputs(simulator.DescribeNodes().c_str(), stdout);
    // stdout is buffered when it goes to a pipe or file; without the flush a script waiting for
    // the node list would see nothing until the end.
    std::fflush(stdout);
    simulator.Start();
  }
  // Started after the nodes, so that they are set up before the first packets go out.
  if (sending) sender.Start();

  // The end of sending ends the whole program, nodes included. Without --send-seconds the sender
  // has no time limit and a signal is awaited.
  const int signal = WaitForTheEnd(stopSignals, sending ? sender.finishedFd() : -1);
  if (sending) {
    // Also needed when the sending ended by itself: Stop() waits for the thread, so the counts
    // read next are final.
    sender.Stop();
    PrintSent(sender.Counts());
  }
  if (nodes) {
    // Stopped before the counts are read, so that the totals printed belong to the finished run.
    simulator.Stop();
    const auto counts = simulator.Counts();
    std::printf("zoridu-sim: stopped by %s (%d datagrams received by nodes, %d dropped, %d sent)\n",
                signal != 0 ? varnok::Format("signal %d", signal).c_str() : "the end of sending",
                counts.received, counts.dropped, counts.sent);
  }
  return 0;
}
