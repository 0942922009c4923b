/*
 * Sends a timed load of sACN and ArtDmx packets over UDP between loopback addresses and counts
 * what was sent or refused. Open checks the interfaces and addresses and binds the socket; it must
 * succeed before Start, which runs the schedule on a thread of its own until the packets run out
 * or Stop ends it. Run numbers the packets from 0, and SendPacket derives universe, sequence and
 * levels from that number alone. The sent counts are atomics, while the refusals and the stop flag
 * share one mutex, so Counts can be read during sending.
 */
#include "sim/dmx_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "artnet/artnet_frames.h"
#include "common/text_format.h"
#include "net/socket_address.h"
#include "sim/loopback_only.h"

namespace varnok::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Packets due within this much of each other go out at one wake, so that a
// full load wakes the thread about a thousand times a second, not once a
// packet.
constexpr std::chrono::milliseconds kWakeStep{1};
constexpr std::size_t kUniversesPerPage = 512;

bool IsLoopbackAddress(Ipv4 address) { return (address >> 24) == 127; }

// The levels of a universe in round `round`: a ramp that moves one step a
// packet, each universe offset from the next, so that every packet differs.
std::uint8_t Level(std::uint64_t round, std::size_t universeIndex, std::size_t slot) {
  // The cast wraps the sum at 256: round 1, universe index 2 and slot 254 give 257, sent as 1.
  return static_cast<std::uint8_t>(round + universeIndex + slot);
}

}  // namespace

std::uint64_t DmxSenderCounts::Refused() const {
  return std::accumulate(refusedBy.begin(), refusedBy.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const auto& entry) { return sum + entry.second; });
}

DmxSender::DmxSender(DmxSenderOptions options) : options_(options) {
  // One CID for this sender, told apart from another sender's by its address.
  const char prefix[] = "zoridu-sim\x01\x02";
  // The 12 prefix bytes stop short of the literal's closing zero; the source address fills bytes
  // 12 to 15.
  std::copy(prefix, prefix + 12, cid_.begin());
  put_be32(&cid_[12], options_.source);
}

DmxSender::~DmxSender() {
  // The thread must be joined before the descriptors close, since Run still sends on one and
  // writes to the other.
  Stop();
  if (fd_ >= 0) ::close(fd_);
  if (finishedFd_ >= 0) ::close(finishedFd_);
}

bool DmxSender::Open(std::string* error) {
  std::string others;
  if (!OnlyLoopbackInterfaces(&others)) {
    *error = "this machine has network interfaces besides lo (" + others +
             "); the sender runs only inside a private network namespace";
    return false;
  }
  // Without sendTo, sACN goes to multicast groups, which are not loopback addresses; kLoopback
  // stands in so that this check passes.
  for (const Ipv4 address :
       {options_.source, options_.sendTo.value_or(kLoopback), options_.artDmxTo}) {
    if (!IsLoopbackAddress(address)) {
      *error = FormatIpv4(address) + " is not a loopback address; the sender stays on 127.0.0.0/8";
      return false;
    }
  }
  // A descriptor left by a failed attempt is reused on the next call, or closed by the destructor.
  if (finishedFd_ < 0) finishedFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0) fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (finishedFd_ < 0 || fd_ < 0) {
    *error = Format("cannot open the sender's socket: %s", std::strerror(errno));
    return false;
  }
  const sockaddr_in local = SocketAddress(options_.source, 0);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    *error = Format("cannot send from %s: %s", FormatIpv4(options_.source).c_str(),
                    std::strerror(errno));
    return false;
  }
  // The groups go out of the interface that holds the source address: lo.
  in_addr via{};
  via.s_addr = htonl(options_.source);
  ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via);
  return true;
}

void DmxSender::Send(const Bytes& bytes, Ipv4 to, std::uint16_t port,
                     std::atomic<std::uint64_t>& counted) {
  const sockaddr_in destination = SocketAddress(to, port);
  const ssize_t sent =
      ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
  if (sent == static_cast<ssize_t>(bytes.size())) {
    counted.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // errno is read before the lock, since a later call may change it. A refused packet is counted
  // under its error and not sent again.
  const int why = sent < 0 ? errno : EMSGSIZE;  // a short send is a refusal too
  const std::lock_guard lock(mutex_);
  ++refusedBy_[why];
}

// Needs at least one universe, which Run ensures. With 3 sACN and 2 Art-Net universes, packet 13
// has index 13 % 5 = 3 and round 2: the first Art-Net universe, with sequence 3.
void DmxSender::SendPacket(std::uint64_t k) {
  const auto universes = static_cast<std::uint64_t>(options_.sacnUniverses) +
                         static_cast<std::uint64_t>(options_.artDmxUniverses);
  const auto index = static_cast<std::size_t>(k % universes);
  const std::uint64_t round = k / universes;
  if (index < static_cast<std::size_t>(options_.sacnUniverses)) {
    sacn::SacnData data;
    data.cid = cid_;
    data.sourceName = kSenderName;
    data.priority = options_.priority;
    data.sequence = static_cast<std::uint8_t>(round);
    // sACN universes count from 1, the Art-Net ones below from 0.
    data.universe = static_cast<std::uint16_t>(index + 1);
    data.values.resize(512);
    for (std::size_t slot = 0; slot < data.values.size(); ++slot)
      data.values[slot] = Level(round, index, slot);
    const Ipv4 to = options_.sendTo.value_or(sacn::MulticastGroup(data.universe));
    Send(sacn::BuildSacnData(data), to, options_.sacnPort, sacnSent_);
    return;
  }
  const std::size_t artIndex = index - static_cast<std::size_t>(options_.sacnUniverses);
  DmxFrame frame{};
  WriteDmxFrame(frame, static_cast<std::uint16_t>(artIndex), {});
  // Round 254 gives 255 and round 255 gives 1 again.
  frame[0] = static_cast<std::uint8_t>(round % 255 + 1);  // Sequence: 1-255, 0 would mean off
  // The ramp uses index, not artIndex, so the Art-Net offsets carry on from the last sACN
  // universe.
  for (std::size_t slot = 0; slot < 512; ++slot) frame[6 + slot] = Level(round, index, slot);
  Send(BuildArtDmx(frame), options_.artDmxTo, options_.artNetPort, artDmxSent_);
}

void DmxSender::SendDiscovery() {
  const std::size_t count = static_cast<std::size_t>(options_.sacnUniverses);
  // Rounds up: 1000 universes give 1511 / 512 = 2 pages, of 512 and 488. With none there are no
  // pages and the loop does not run.
  const std::size_t pages = (count + kUniversesPerPage - 1) / kUniversesPerPage;
  const Ipv4 to = options_.sendTo.value_or(sacn::MulticastGroup(sacn::kDiscoveryUniverse));
  for (std::size_t page = 0; page < pages; ++page) {
    sacn::SacnDiscovery discovery{.cid = cid_,
                                  .sourceName = kSenderName,
                                  .page = static_cast<std::uint8_t>(page),
                                  .lastPage = static_cast<std::uint8_t>(pages - 1),
                                  .universes = {}};
    const std::size_t first = page * kUniversesPerPage;
    for (std::size_t u = first; u < std::min(count, first + kUniversesPerPage); ++u)
      discovery.universes.push_back(static_cast<std::uint16_t>(u + 1));
    Send(sacn::BuildSacnDiscovery(discovery), to, options_.sacnPort, discoverySent_);
  }
}

// Returns false once stopped and true at the deadline. The predicate also catches a stop made
// before the wait began, and ignores spurious wakes.
bool DmxSender::WaitUntil(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  stopChanged_.wait_until(lock, deadline, [this] { return stopped_; });
  return !stopped_;
}

void DmxSender::Run() {
  const auto universes = static_cast<std::uint64_t>(options_.sacnUniverses) +
                         static_cast<std::uint64_t>(options_.artDmxUniverses);
  const Clock::time_point start = Clock::now();
  // Packet k is due k / (rate x universes) seconds after the start: absolute
  // deadlines, so a late wake sends what fell due and the rate does not drift.
  const double packetsPerSecond = options_.rate * static_cast<double>(universes);
  // At rate 44 with 10 universes, 440 packets a second, packet 44 is due after 100 ms.
  const auto dueOf = [&](std::uint64_t k) {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(k) / packetsPerSecond));
  };
  // The number of packets when the time is limited: every packet due before the end.
  std::optional<std::uint64_t> total;
  // Rounding up counts the packet that starts in the last fraction: 0.5 s at 5 a second is 2.5, so
  // 3 packets, due at 0, 0.2 and 0.4 s.
  if (options_.seconds)
    total = static_cast<std::uint64_t>(std::ceil(*options_.seconds * packetsPerSecond));
  Clock::time_point nextDiscovery = start;
  std::uint64_t k = 0;
  // With no universes the loop is skipped, which keeps dueOf and SendPacket from dividing by zero,
  // but the finish is still signalled.
  bool going = universes > 0;
  while (going && (!total || k < *total)) {
    const Clock::time_point now = Clock::now();
    if (options_.sacnUniverses > 0 && now >= nextDiscovery) {
      SendDiscovery();
      // Steps from the planned time, not from now, so late wakes do not add up.
      nextDiscovery += kDiscoveryEvery;
    }
    for (; (!total || k < *total) && dueOf(k) <= now; ++k) SendPacket(k);
    // Sleeps at least kWakeStep, or longer if the next packet is further off: 440 a second wait
    // about 2.3 ms each, 44000 go out some 44 to a wake. A discovery due sooner shortens the
    // sleep.
    Clock::time_point wake = std::max(now + kWakeStep, dueOf(k));
    if (options_.sacnUniverses > 0) wake = std::min(wake, std::max(nextDiscovery, now));
    if (!total || k < *total) going = WaitUntil(wake);
  }
  // An eventfd takes an 8-byte value; the write makes finishedFd_ readable, whether the packets
  // ran out or Stop ended the run.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(finishedFd_, &one, sizeof one);
}

// Assigning over a thread that is still joinable would terminate the process, so a second Start
// needs a Stop before it.
void DmxSender::Start() {
  thread_ = std::thread([this] { Run(); });
}

void DmxSender::Stop() {
  {
    // Setting the flag under the mutex keeps the notification from falling between the predicate
    // check and the sleep. The lock ends before the join, because the thread needs it to leave
    // WaitUntil.
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopChanged_.notify_all();
  // A thread cannot join itself; after the first join, joinable is false and another Stop does
  // nothing more.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

DmxSenderCounts DmxSender::Counts() const {
  DmxSenderCounts counts;
  // The counters are loaded one after another, so during sending they may belong to slightly
  // different moments.
  counts.sacn = sacnSent_.load();
  counts.artDmx = artDmxSent_.load();
  counts.discovery = discoverySent_.load();
  const std::lock_guard lock(mutex_);
  counts.refusedBy = refusedBy_;
  return counts;
}

}  // namespace varnok::sim
