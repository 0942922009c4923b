#include "ui/dmx_monitor_feed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/datagram.h"
#include "ui/artnet_link.h"

namespace varnok {

DmxMonitorFeed::DmxMonitorFeed(ArtNetLink& artNet, std::uint16_t sacnPort,
                               const rig::EngineClock& clock, QObject* parent)
    : QObject(parent), artNet_(artNet), sacnLocalPort_(sacnPort), clock_(clock), driver_(clock) {
  driver_.Drive([this] { return monitor_.OnTime(clock_.Now()); },
                [this] { monitor_.OnTime(clock_.Now()); });
  pumpAfterArtNet_.setSingleShot(true);
  pumpAfterArtNet_.setInterval(0);
  connect(&pumpAfterArtNet_, &QTimer::timeout, this, [this] { driver_.Pump(); });
}

DmxMonitorFeed::~DmxMonitorFeed() { artNet_.heard = nullptr; }

void DmxMonitorFeed::Start() {
  if (started_) return;
  started_ = true;
  QStringList problems;
  artNet_.heard = [this](const Datagram& datagram) {
    monitor_.OnArtNet({{datagram.senderAddress, datagram.senderPort}, datagram.bytes},
                      clock_.Now());
    if (!pumpAfterArtNet_.isActive()) pumpAfterArtNet_.start();
  };
  if (!artNet_.Open()) problems << artNet_.Error();
  // Shared, as lighting software on the same PC shares it: sACN receivers
  // hear multicast, which reaches every socket on the port.
  if (!sacn_.OpenShared(sacnLocalPort_) || !sacn_.IsBound()) {
    problems << QStringLiteral("sACN port %1: %2").arg(sacnLocalPort_).arg(std::strerror(errno));
    sacn_.Close();
  } else {
    driver_.Watch(sacn_.fd(), [this] { ReadSacn(); });
  }
  problems_ = problems.join(QStringLiteral("  "));
  driver_.Pump();
}

// Everything that waits, so a burst is read in one wake.
void DmxMonitorFeed::ReadSacn() {
  Bytes buffer(kMaxDatagram + 1);
  for (;;) {
    Ipv4 address = 0;
    std::uint16_t port = 0;
    const auto size = sacnPort_.Receive(buffer, &address, &port);
    if (!size) break;
    const ByteView bytes(buffer.data(), std::min(*size, kMaxDatagram));
    monitor_.OnSacn({{address, port}, bytes}, clock_.Now());
  }
}

}  // namespace varnok
