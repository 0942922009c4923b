// The multicast groups a receiving socket wants, joined on sockets that only
// hold memberships. Linux lets one socket join at most
// net.ipv4.igmp_max_memberships groups (20 by default), so a monitor of 30
// universes on one socket would hear only the first; but a socket bound to
// the port with IP_MULTICAST_ALL on (Linux's default) receives every group
// joined on the host, whichever socket joined it. Each membership socket is
// filled until the system refuses another group, then the next is opened.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "net/ipv4_text.h"

namespace varnok::monitor {

class GroupMemberships {
 public:
  GroupMemberships() = default;
  ~GroupMemberships();  // closing the sockets leaves every group
  GroupMemberships(const GroupMemberships&) = delete;
  GroupMemberships& operator=(const GroupMemberships&) = delete;

  // 0, or the errno of a join the system refused on a socket of its own.
  int Join(Ipv4 group, Ipv4 interfaceAddress);
  void Leave(Ipv4 group, Ipv4 interfaceAddress);
  std::size_t socketCount() const { return holders_.size(); }

 private:
  struct Holder {
    int fd = -1;
    int groups = 0;
    // The number of groups at which the system refused one more.
    std::optional<int> capacity;
  };
  int JoinOn(std::size_t holder, Ipv4 group, Ipv4 interfaceAddress);

  std::vector<Holder> holders_;
  std::map<std::pair<Ipv4, Ipv4>, std::size_t> holderOf_;  // (group, interface) -> holder
};

}  // namespace varnok::monitor
