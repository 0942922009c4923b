// The rig window's way to Art-Net nodes: its own socket on the Art-Net port
// (shared with lighting software on the same PC) and the exchange runner its
// datagrams feed, both served by the window's driver (a socket notifier and
// one timer for every deadline of the rig window's exchanges). Port 9999 and
// the main window know nothing of it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "net/datagram.h"
#include "net/udp_endpoint.h"
#include "rig/core/engine_clock.h"
#include "rig/core/exchange_runner.h"
#include "rig/core/udp_datagram_port.h"
#include "ui/qt_driver.h"

namespace varnok {

class ArtNetLink final : public QObject {
 public:
  explicit ArtNetLink(std::uint16_t localPort, QObject* parent = nullptr);
  ~ArtNetLink() override;

  // Binds the port once; false, with Error() saying why, when it cannot be
  // had. Tried again on each call after a failure.
  bool Open();
  bool IsOpen() const { return endpoint_.IsBound(); }
  // "Art-Net port 6454 is in use by another program"
  QString Error() const { return error_; }

  rig::ExchangeRunner& runner() { return runner_; }
  rig::DatagramPort& port() { return port_; }
  // The rig window's driver: whatever else it runs (the engine of our own
  // nodes) wakes on its timer too.
  QtDriver& driver() { return driver_; }
  // After queuing exchanges: wakes for the next deadline.
  void Pump();

  // Each datagram no exchange took (ArtPollReplies while discovering).
  std::function<void(const Datagram&)> unclaimed;
  // Every datagram read, before the exchanges judge it: the DMX monitor
  // hears ArtDmx here. A second socket of its own on the port would take
  // unicast answers away from the exchanges (the system hands each unicast
  // datagram to one socket of those sharing a port).
  std::function<void(const Datagram&)> heard;
  // After a wake or a Pump that leaves the runner with nothing queued: the
  // exchanges queued before it have all ended.
  std::function<void()> idle;

 private:
  void ReadWaiting();

  std::uint16_t localPort_;
  UdpEndpoint endpoint_;
  rig::UdpDatagramPort port_{endpoint_};
  rig::SteadyClock clock_;
  rig::ExchangeRunner runner_{port_, clock_};
  QtDriver driver_{clock_};
  QString error_;
};

}  // namespace varnok
