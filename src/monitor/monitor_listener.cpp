/*
 * Opens the two UDP sockets, keeps the joined sACN universes in step with what is watched or
 * discovered, and hands received datagrams to the monitor with the clock's time. Open comes first:
 * it collects the interface addresses that Join uses, and Join does nothing while the sACN socket
 * is closed. Group changes go through Join and Leave, which keep joined_ and the membership
 * sockets in step. Wanted reads joined_ to drop datagrams of groups that only other programs
 * joined.
 */
#include "monitor/monitor_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "artnet/artnet_frames.h"
#include "common/text_format.h"
#include "net/limited_broadcast.h"
#include "net/network_interfaces.h"

namespace varnok::monitor {
namespace {

// Datagrams read per wake, so that a flood on one port never starves the
// other or the clock; the next poll wakes at once for the rest.
constexpr int kBatch = 256;

std::string PortTaken(const char* what, std::uint16_t port) {
  return Format("%s port %u is in use by another program", what, unsigned{port});
}

}  // namespace

std::string MonitorListener::Open(const ListenerOptions& options) {
  interfaces_ = options.interfaces;
  if (interfaces_.empty()) {
    for (const NetworkInterface& each : ReadNetworkInterfaces()) {
      // Join makes one membership per address in this list, so an address listed twice would be
      // joined twice.
      if (each.up &&
          std::find(interfaces_.begin(), interfaces_.end(), each.address) == interfaces_.end())
        interfaces_.push_back(each.address);
    }
  }
  if (options.artNet) {
    if (!artNet_.OpenShared(options.artNetPort))
      return Format("cannot open a UDP socket: %s", std::strerror(errno));
    // An open socket can still lack its port, so this case is told apart from a socket that could
    // not be opened.
    if (!artNet_.IsBound()) return PortTaken("Art-Net", options.artNetPort);
  }
  if (options.sacn) {
    if (!sacn_.OpenShared(options.sacnPort))
      return Format("cannot open a UDP socket: %s", std::strerror(errno));
    if (!sacn_.IsBound()) return PortTaken("sACN", options.sacnPort);
    // The groups are joined on membership sockets (GroupMemberships), which
    // this socket hears only with IP_MULTICAST_ALL on; the destination of
    // each datagram (IP_PKTINFO) then tells ours from other programs' groups.
    const int on = 1;
    ::setsockopt(sacn_.fd(), IPPROTO_IP, IP_MULTICAST_ALL, &on, sizeof on);
    ::setsockopt(sacn_.fd(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // A refused join does not fail Open; it goes into joinFailures_.
    Join(sacn::kDiscoveryUniverse);
  }
  return {};
}

void MonitorListener::Join(std::uint16_t universe) {
  if (!sacn_.IsOpen() || joined_.count(universe) != 0) return;
  // Recorded before the joins are tried, so a refused group is reported once and not again at each
  // FollowDiscovery.
  joined_.insert(universe);
  for (const Ipv4 address : interfaces_) {
    const int error = memberships_.Join(sacn::MulticastGroup(universe), address);
    if (error != 0)
      joinFailures_.push_back(Format("cannot join %s on %s: %s",
                                     FormatIpv4(sacn::MulticastGroup(universe)).c_str(),
                                     FormatIpv4(address).c_str(), std::strerror(error)));
  }
}

void MonitorListener::Leave(std::uint16_t universe) {
  if (joined_.erase(universe) == 0) return;
  for (const Ipv4 address : interfaces_)
    memberships_.Leave(sacn::MulticastGroup(universe), address);
}

void MonitorListener::Watch(std::optional<std::vector<std::uint16_t>> universes) {
  watched_ = std::move(universes);
  std::set<std::uint16_t> wanted{sacn::kDiscoveryUniverse};
  if (watched_) {
    for (const std::uint16_t universe : *watched_) {
      if (universe >= 1 && universe <= sacn::kLargestUniverse) wanted.insert(universe);
    }
  } else {
    wanted = joined_;  // following discovery: what it announced stays
  }
  // A copy, because Leave erases from joined_ while this loop runs.
  const std::set<std::uint16_t> now = joined_;
  for (const std::uint16_t universe : now) {
    if (wanted.count(universe) == 0) Leave(universe);
  }
  // With discovery's group and 1 and 2 joined, watching 2 and 3 leaves 1 and joins 3. Universe 2
  // is never left, so its stream has no gap.
  for (const std::uint16_t universe : wanted) Join(universe);
  if (!watched_) FollowDiscovery();
}

// This only adds groups: a universe that sources stop announcing stays joined until Watch is given
// a list without it.
void MonitorListener::FollowDiscovery() {
  if (watched_) return;
  for (const DiscoveredSource& source : monitor_.Discovered()) {
    for (const std::uint16_t universe : source.universes) {
      if (universe >= 1 && universe <= sacn::kLargestUniverse) Join(universe);
    }
  }
}

void MonitorListener::PollArtNetNodes(std::uint16_t nodePort,
                                      std::string_view interfaceName) const {
  if (!artNet_.IsOpen()) return;
  SendLimitedBroadcast(artNet_, BuildArtPoll(), nodePort, interfaceName);
}

bool MonitorListener::Wanted(Ipv4 destination) const {
  if ((destination >> 28) != 0xE) return true;  // not a multicast group
  const std::uint16_t universe = static_cast<std::uint16_t>(destination);
  return sacn::MulticastGroup(universe) == destination && joined_.count(universe) != 0;
}

void MonitorListener::Read(UdpEndpoint& endpoint, bool isSacn) {
  if (!endpoint.IsOpen()) return;
  std::array<std::uint8_t, 2048> buffer;
  alignas(cmsghdr) std::array<unsigned char, CMSG_SPACE(sizeof(in_pktinfo))> control;
  for (int i = 0; i < kBatch; ++i) {
    sockaddr_in sender{};
    iovec bytes{buffer.data(), buffer.size()};
    // Built anew each turn, because recvmsg overwrites the name and control lengths with what it
    // filled in.
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &bytes;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t received = ::recvmsg(endpoint.fd(), &message, MSG_DONTWAIT);
    if (received < 0) return;  // drained, or an error the next poll shows again
    if (isSacn) {
      const cmsghdr* header = CMSG_FIRSTHDR(&message);
      // Without this control message the destination is unknown, and the datagram is passed on
      // unfiltered.
      if (header && header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        // The header's destination is in network order, while Wanted takes host order. A dropped
        // datagram still uses up a turn of the batch but is not counted in datagramsRead_.
        if (!Wanted(ntohl(info.ipi_addr.s_addr))) continue;
      }
    }
    ++datagramsRead_;
    // The view points into `buffer`, which the next turn overwrites, so its bytes hold only for
    // the call below.
    const rig::Arrival arrival{Endpoint{ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)},
                               ByteView(buffer.data(), static_cast<std::size_t>(received))};
    if (isSacn) {
      monitor_.OnSacn(arrival, clock_.Now());
    } else {
      monitor_.OnArtNet(arrival, clock_.Now());
    }
  }
}

void MonitorListener::ReadArtNet() { Read(artNet_, false); }
void MonitorListener::ReadSacn() { Read(sacn_, true); }

}  // namespace varnok::monitor
