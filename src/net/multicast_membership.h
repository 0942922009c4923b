// Joining and leaving an IPv4 multicast group on one interface of a socket,
// so that the system passes the group's datagrams to it. The system leaves
// every group a socket joined when the socket is closed.
#pragma once

#include "net/ipv4_text.h"

namespace varnok {

// 0, or the errno of a join the system refused. `interfaceAddress` names the
// interface by one of its addresses.
int JoinMulticastGroup(int fd, Ipv4 group, Ipv4 interfaceAddress);
int LeaveMulticastGroup(int fd, Ipv4 group, Ipv4 interfaceAddress);

}  // namespace varnok
