/*
 * Feeds one DMX monitor from two sources and keeps its clock-driven state current. Start() hooks
 * the Art-Net link's callback and opens the sACN listener, and a failure of one leaves the other
 * working. Datagrams from either side end up in the same monitor_, while driver_ handles socket
 * wake-ups and the calls to OnTime.
 */
#include "ui/dmx_monitor_feed.h"

#include "net/datagram.h"
#include "ui/artnet_link.h"

namespace varnok {

DmxMonitorFeed::DmxMonitorFeed(ArtNetLink& artNet, std::uint16_t sacnPort,
                               const rig::EngineClock& clock, QObject* parent)
    : QObject(parent), artNet_(artNet), sacnLocalPort_(sacnPort), clock_(clock), driver_(clock) {
  // Both callbacks advance the monitor to the present time, but only the first hands OnTime's
  // result back to the driver.
  driver_.Drive([this] { return monitor_.OnTime(clock_.Now()); },
                [this] { monitor_.OnTime(clock_.Now()); });
  pumpAfterArtNet_.setSingleShot(true);
  pumpAfterArtNet_.setInterval(0);
  connect(&pumpAfterArtNet_, &QTimer::timeout, this, [this] { driver_.Pump(); });
}

// The handler captures this, so it must be gone before the feed is; the link therefore has to
// outlive the feed.
DmxMonitorFeed::~DmxMonitorFeed() { artNet_.heard = nullptr; }

void DmxMonitorFeed::Start() {
  if (started_) return;
  started_ = true;
  QStringList problems;
  artNet_.heard = [this](const Datagram& datagram) {
    monitor_.OnArtNet({{datagram.senderAddress, datagram.senderPort}, datagram.bytes},
                      clock_.Now());
    // The first datagram of a burst arms the zero-interval timer, and those that follow find it
    // active.
    if (!pumpAfterArtNet_.isActive()) pumpAfterArtNet_.start();
  };
  if (!artNet_.Open()) problems << artNet_.Error();
  monitor::ListenerOptions options;
  options.artNet = false;
  options.sacnPort = sacnLocalPort_;
  const std::string refused = sacn_.Open(options);
  if (!refused.empty()) problems << QString::fromStdString(refused);
  if (sacn_.sacnFd() >= 0) {
    // Nothing named: the groups of every universe a source announces.
    sacn_.Watch(std::nullopt);
    driver_.Watch(sacn_.sacnFd(), [this] {
      sacn_.ReadSacn();
      sacn_.FollowDiscovery();
    });
  }
  problems_ = problems.join(QStringLiteral("  "));
  driver_.Pump();
}

}  // namespace varnok
