// The real network under the dialog logic: the POSIX socket and the
// receiver thread. Datagrams and receive errors reach the user-interface
// thread through the `post` function the application supplies.
#pragma once

#include <functional>
#include <string>

#include "app/transport_port.h"
#include "net/datagram.h"
#include "net/receiver.h"
#include "net/udp_endpoint.h"

namespace varnok {

class UdpTransport final : public TransportPort {
 public:
  using DeliverFn = Receiver::DeliverFn;
  using ErrorFn = Receiver::ErrorFn;

  // `deliver` and `onError` run on the receiver thread: they must only hand
  // the work over to the user-interface thread.
  UdpTransport(PortConfig ports, DeliverFn deliver, ErrorFn onError);
  ~UdpTransport() override;

  bool OpenEndpoint() override;
  bool IsOpen() const override { return socket_.IsOpen(); }
  bool IsBound() const override { return socket_.IsBound(); }
  void Send(ByteView datagram, Ipv4 address, std::uint16_t port) override;
  std::string BroadcastScope() const override;
  std::vector<NetworkInterface> LocalInterfaces() const override { return ReadNetworkInterfaces(); }
  bool ReceiverRunning() const override { return receiver_.Running(); }
  void StartReceiver() override;
  void SendStop() override;
  void WaitForReceiver() override;
  void CloseEndpoint() override;

  // The interface broadcasts leave on, by name; empty for every interface
  // that can broadcast. A name that is not up when a broadcast is sent
  // counts as empty.
  void ChooseInterface(std::string name) { chosenInterface_ = std::move(name); }
  const std::string& ChosenInterface() const { return chosenInterface_; }

  // The receiver's 5 ms pause before each receive, on unless the rig
  // engine has requests in flight.
  void SetReceiverPaced(bool paced) { receiver_.SetPaced(paced); }
  // The socket, for the rig engine's sends (the one socket on the port).
  UdpEndpoint& Endpoint() { return socket_; }

  // How long the close waits for the receiver before giving up on it.
  static constexpr int kStopPatienceMs = 3000;

 private:
  PortConfig ports_;
  DeliverFn deliver_;
  ErrorFn onError_;
  UdpEndpoint socket_;
  Receiver receiver_;
  std::string chosenInterface_;
};

}  // namespace varnok
