// What the dialog logic needs of the network: one endpoint that sends, and
// a receiver that hands datagrams back to the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "net/ipv4_text.h"
#include "net/network_interfaces.h"

namespace varnok {

class TransportPort {
 public:
  virtual ~TransportPort() = default;

  // Opens the socket (broadcast on, bound to the local port) and starts the
  // receiver. False when no socket could be created.
  virtual bool OpenEndpoint() = 0;
  virtual bool IsOpen() const = 0;
  // False when the bind failed: the socket sends, but replies cannot arrive.
  virtual bool IsBound() const = 0;
  // A datagram to 255.255.255.255 leaves once on each chosen interface.
  virtual void Send(ByteView datagram, Ipv4 address, std::uint16_t port) = 0;
  // Where such a broadcast goes out, as the user knows the interfaces
  // ("eth1 10.1.0.1/24"); empty when no interface can broadcast and the
  // routing table decides.
  virtual std::string BroadcastScope() const = 0;
  // Every IPv4 address of the machine's interfaces, the list the Network
  // menu chooses from, read afresh: a subnet's broadcast address is told
  // from a node's by it.
  virtual std::vector<NetworkInterface> LocalInterfaces() const = 0;

  virtual bool ReceiverRunning() const = 0;
  virtual void StartReceiver() = 0;

  // Close: the stop datagram to the receiver, a bounded wait for it to end,
  // then the socket is closed. Each does nothing when the endpoint is closed.
  virtual void SendStop() = 0;
  virtual void WaitForReceiver() = 0;
  virtual void CloseEndpoint() = 0;
};

}  // namespace varnok
