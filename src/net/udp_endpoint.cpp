/*
 * Wraps one IPv4 UDP descriptor from creation to close. Both public open calls end in OpenWith,
 * which drops any earlier socket, sets the options and then binds, keeping the bind's outcome in
 * bound_ apart from its return value. The two send calls need only an open descriptor, not a
 * successful bind, and leave the members unchanged.
 */
#include "net/udp_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/socket_address.h"

namespace varnok {
namespace {

// Room for a thousand replies to one broadcast arriving at once.
constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

}  // namespace

UdpEndpoint::~UdpEndpoint() { Close(); }

bool UdpEndpoint::Open(std::uint16_t localPort) { return OpenWith(localPort, false); }

bool UdpEndpoint::OpenShared(std::uint16_t localPort) { return OpenWith(localPort, true); }

bool UdpEndpoint::OpenWith(std::uint16_t localPort, bool shared) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd_ < 0) return false;
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  // Both options must be set before the bind below: the kernel checks them when it decides whether
  // the port may be shared.
  if (shared) {
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  }
  // FORCE lifts the system cap when we may; otherwise take what is allowed.
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes,
                   sizeof kReceiveBufferBytes) != 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  }
  const sockaddr_in local = SocketAddress(0, localPort);
  bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  return true;
}

void UdpEndpoint::Close() {
  // The fields are reset so that a second Close, or the destructor after one, cannot close a
  // descriptor number the process has since reused.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  bound_ = false;
}

int UdpEndpoint::SendTo(ByteView datagram, Ipv4 address, std::uint16_t port) const {
  if (fd_ < 0) return EBADF;
  const sockaddr_in to = SocketAddress(address, port);
  const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent < 0 ? errno : 0;
}

void UdpEndpoint::SendOutOf(ByteView datagram, Ipv4 address, std::uint16_t port,
                            unsigned interfaceIndex) const {
  if (fd_ < 0) return;
  sockaddr_in to = SocketAddress(address, port);
  // iovec has no const form; sendmsg only reads these bytes.
  iovec bytes{const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
  // The source address stays the kernel's choice for that interface.
  in_pktinfo via{};
  via.ipi_ifindex = static_cast<int>(interfaceIndex);
  // The buffer is accessed as a cmsghdr, hence the alignment. CMSG_SPACE counts the trailing
  // padding, CMSG_LEN below does not.
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof via)] = {};
  msghdr message{};
  message.msg_name = &to;
  message.msg_namelen = sizeof to;
  message.msg_iov = &bytes;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // Needs msg_control and msg_controllen already set: CMSG_FIRSTHDR yields null when the length
  // cannot hold a header.
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof via);
  std::memcpy(CMSG_DATA(header), &via, sizeof via);
  ::sendmsg(fd_, &message, MSG_NOSIGNAL);
}

}  // namespace varnok
