// What the DMX monitor hears in the window: ArtDmx through the rig window's
// socket on the Art-Net port (never a second one, which would take unicast
// answers from the rig's exchanges), sACN through the monitor's listener
// (its port, the discovery group and the groups of the universes sources
// announce), and the time from the clock it is given. A socket notifier per
// socket and one timer for the monitor's next state change (a source lost).
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

#include "monitor/dmx_monitor.h"
#include "monitor/monitor_listener.h"
#include "rig/core/engine_clock.h"
#include "ui/qt_driver.h"

namespace varnok {

class ArtNetLink;

class DmxMonitorFeed final : public QObject {
 public:
  DmxMonitorFeed(ArtNetLink& artNet, std::uint16_t sacnPort, const rig::EngineClock& clock,
                 QObject* parent = nullptr);
  ~DmxMonitorFeed() override;

  // Starts listening on both ports; what could not be had is in Problems().
  void Start();
  // "" when both ports listen; else why one does not, e.g. "sACN port
  // 5568 is in use by another program".
  QString Problems() const { return problems_; }

  const monitor::DmxMonitor& monitor() const { return monitor_; }
  const rig::EngineClock& clock() const { return clock_; }
  const monitor::MonitorListener& sacnListener() const { return sacn_; }

 private:
  ArtNetLink& artNet_;
  std::uint16_t sacnLocalPort_;
  const rig::EngineClock& clock_;
  monitor::DmxMonitor monitor_;
  monitor::MonitorListener sacn_{monitor_, clock_};
  QtDriver driver_;
  // ArtDmx comes one datagram at a time from the link: the driver is asked
  // for the monitor's next deadline once per burst, not once per datagram.
  QTimer pumpAfterArtNet_;
  QString problems_;
  bool started_ = false;
};

}  // namespace varnok
