/*
 * Joins one UDP socket and one receiver thread. Opening starts the thread on the socket's
 * descriptor once the socket is open; closing goes the other way, stop datagram, wait, then close,
 * so that the thread can end before its descriptor goes away. Sends use the same socket directly,
 * on the caller's thread.
 */
#include "app/udp_transport.h"

#include "jobproto/job_frame.h"
#include "net/limited_broadcast.h"

namespace varnok {

UdpTransport::UdpTransport(PortConfig ports, DeliverFn deliver, ErrorFn onError)
    : ports_(ports), deliver_(std::move(deliver)), onError_(std::move(onError)) {}

UdpTransport::~UdpTransport() {
  if (receiver_.Running()) {
    SendStop();
    WaitForReceiver();
  }
  CloseEndpoint();
}

bool UdpTransport::OpenEndpoint() {
  if (!socket_.Open(ports_.localPort)) return false;
  StartReceiver();
  return true;
}

void UdpTransport::Send(ByteView datagram, Ipv4 address, std::uint16_t port) {
  if (address == kBroadcast) {
    SendLimitedBroadcast(socket_, datagram, port, chosenInterface_);
  } else {
    socket_.SendTo(datagram, address, port);
  }
}

std::string UdpTransport::BroadcastScope() const {
  return InterfaceLabels(BroadcastTargets(chosenInterface_));
}

void UdpTransport::StartReceiver() {
  if (!socket_.IsOpen()) return;
  receiver_.Start(
      socket_.fd(),
      [localPort = ports_.localPort](const Datagram& datagram) {
        return IsStopDatagram(datagram, localPort);
      },
      deliver_, onError_);
}

void UdpTransport::SendStop() {
  if (!socket_.IsOpen()) return;
  const Bytes stop = BuildStopFrame();
  // Goes over loopback to our own port, so it arrives at the very socket the receiver reads.
  socket_.SendTo(stop, kLoopback, ports_.localPort);
}

void UdpTransport::WaitForReceiver() {
  // A receiver that has ended returns at once; a running one gets the stop
  // datagram again now and then, and is abandoned after the patience runs out.
  receiver_.Join(kStopPatienceMs, [this] { SendStop(); });
}

void UdpTransport::CloseEndpoint() { socket_.Close(); }

}  // namespace varnok
