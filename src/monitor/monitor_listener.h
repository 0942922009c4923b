// Feeds a DmxMonitor from the wire: the sACN port (5568) with the multicast
// groups of the universes watched plus universe discovery's, and the
// Art-Net port, both opened shared with other programs on this PC (never an
// exclusive bind). It reads only when told (ReadArtNet, ReadSacn), so a
// PollDriver or a QtDriver serves its descriptors; the one thing it sends is
// an ArtPoll when asked, so that the nodes' replies name their sources.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/art_net_port.h"
#include "monitor/dmx_monitor.h"
#include "monitor/group_memberships.h"
#include "net/udp_endpoint.h"
#include "rig/core/engine_clock.h"
#include "sacn/sacn_frames.h"

namespace varnok::monitor {

struct ListenerOptions {
  bool artNet = true;
  bool sacn = true;
  std::uint16_t artNetPort = kArtNetPort;
  std::uint16_t sacnPort = sacn::kPort;
  // The addresses of the interfaces the groups are joined on; empty: every
  // interface that is up.
  std::vector<Ipv4> interfaces;
};

class MonitorListener {
 public:
  MonitorListener(DmxMonitor& monitor, const rig::EngineClock& clock)
      : monitor_(monitor), clock_(clock) {}

  // Opens the ports asked for and joins the discovery group; an empty text,
  // or what went wrong ("sACN port 5568 is in use by another program").
  std::string Open(const ListenerOptions& options);

  // The universes whose groups are joined from now on, the discovery group
  // besides; the groups of the others are left. Nothing: the universes
  // discovery announces, as it announces them (FollowDiscovery).
  void Watch(std::optional<std::vector<std::uint16_t>> universes);
  // With nothing watched by name: joins the groups of every universe a
  // source announced. Cheap when nothing is new.
  void FollowDiscovery();

  // One ArtPoll from the Art-Net port to `nodePort`, a limited broadcast on
  // the interface named (every one that can broadcast when empty), so that
  // the nodes answer with their names; nothing when that port is not open.
  void PollArtNetNodes(std::uint16_t nodePort, std::string_view interfaceName) const;

  // Every datagram waiting, up to a batch, into the monitor; -1 descriptors
  // for a port not opened.
  void ReadArtNet();
  void ReadSacn();
  int artNetFd() const { return artNet_.fd(); }
  int sacnFd() const { return sacn_.fd(); }

  // The groups joined now, discovery's included.
  const std::set<std::uint16_t>& joinedUniverses() const { return joined_; }
  // Refused joins, one text each, for a diagnostic.
  const std::vector<std::string>& joinFailures() const { return joinFailures_; }
  std::uint64_t datagramsRead() const { return datagramsRead_; }

 private:
  void Join(std::uint16_t universe);
  void Leave(std::uint16_t universe);
  void Read(UdpEndpoint& endpoint, bool sacn);
  // Whether a datagram sent to `destination` is one this listener asked
  // for: unicast, or a group it joined (the socket hears every group joined
  // on this PC, other programs' too).
  bool Wanted(Ipv4 destination) const;

  DmxMonitor& monitor_;
  const rig::EngineClock& clock_;
  UdpEndpoint artNet_;
  UdpEndpoint sacn_;
  GroupMemberships memberships_;  // the groups of joined_, on sockets of their own
  std::vector<Ipv4> interfaces_;
  std::optional<std::vector<std::uint16_t>> watched_;
  std::set<std::uint16_t> joined_;
  std::vector<std::string> joinFailures_;
  std::uint64_t datagramsRead_ = 0;
};

}  // namespace varnok::monitor
