/*
 * Spreads multicast memberships over as many sockets as they need, since the system limits how
 * many groups one socket may join. Join tries the open holders in order and adds a socket when
 * none has room; holderOf_ remembers which socket holds a membership, so that Leave uses the same
 * one.
 */
#include "monitor/group_memberships.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/multicast_membership.h"

namespace varnok::monitor {

// Closing a socket also ends the memberships it holds.
GroupMemberships::~GroupMemberships() {
  for (const Holder& holder : holders_) ::close(holder.fd);
}

int GroupMemberships::JoinOn(std::size_t holder, Ipv4 group, Ipv4 interfaceAddress) {
  Holder& on = holders_[holder];
  const int error = JoinMulticastGroup(on.fd, group, interfaceAddress);
  if (error == ENOBUFS) on.capacity = on.groups;  // full: the next join goes elsewhere
  if (error != 0) return error;
  ++on.groups;
  holderOf_[{group, interfaceAddress}] = holder;
  return 0;
}

int GroupMemberships::Join(Ipv4 group, Ipv4 interfaceAddress) {
  // Joining twice is not counted, so one Leave ends the membership.
  if (holderOf_.count({group, interfaceAddress}) != 0) return 0;
  for (std::size_t i = 0; i < holders_.size(); ++i) {
    if (holders_[i].capacity && holders_[i].groups >= *holders_[i].capacity) continue;
    const int error = JoinOn(i, group, interfaceAddress);
    // Just a full socket is worth another try; success or a different error is returned at once.
    if (error != ENOBUFS) return error;
  }
  // Never bound, so it receives nothing itself.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return errno;
  holders_.push_back(Holder{fd, 0, std::nullopt});
  const int error = JoinOn(holders_.size() - 1, group, interfaceAddress);
  if (error != 0) {  // not even one group on a socket of its own
    ::close(fd);
    holders_.pop_back();
  }
  return error;
}

void GroupMemberships::Leave(Ipv4 group, Ipv4 interfaceAddress) {
  const auto it = holderOf_.find({group, interfaceAddress});
  if (it == holderOf_.end()) return;
  Holder& holder = holders_[it->second];
  LeaveMulticastGroup(holder.fd, group, interfaceAddress);
  // Brings a full holder back under its capacity, so Join may use it again.
  --holder.groups;
  holderOf_.erase(it);
}

}  // namespace varnok::monitor
