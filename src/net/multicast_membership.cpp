/*
 * Joining and leaving fill the same request and differ only in the socket option, so both share
 * one helper that turns host-order addresses into network order and a failed call into its errno.
 */
#include "net/multicast_membership.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace varnok {
namespace {

int Membership(int fd, int option, Ipv4 group, Ipv4 interfaceAddress) {
  ip_mreq request{};
  request.imr_multiaddr.s_addr = htonl(group);
  request.imr_interface.s_addr = htonl(interfaceAddress);
  return ::setsockopt(fd, IPPROTO_IP, option, &request, sizeof request) == 0 ? 0 : errno;
}

}  // namespace

int JoinMulticastGroup(int fd, Ipv4 group, Ipv4 interfaceAddress) {
  return Membership(fd, IP_ADD_MEMBERSHIP, group, interfaceAddress);
}

int LeaveMulticastGroup(int fd, Ipv4 group, Ipv4 interfaceAddress) {
  return Membership(fd, IP_DROP_MEMBERSHIP, group, interfaceAddress);
}

}  // namespace varnok
