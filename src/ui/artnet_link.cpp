/*
 * Opens the shared socket and moves datagrams and deadlines into the exchange runner. The driver
 * calls back on a deadline or when the socket has data, and both paths report idle once the runner
 * has nothing queued.
 */
#include "ui/artnet_link.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnok {

ArtNetLink::ArtNetLink(std::uint16_t localPort, QObject* parent)
    : QObject(parent), localPort_(localPort) {
  driver_.Drive([this] { return runner_.NextDeadline(); },
                [this] {
                  // The timer also wakes for other work on the driver, so a runner that was
                  // already idle does not report it again.
                  if (runner_.Idle()) return;
                  runner_.OnTime();
                  if (runner_.Idle() && idle) idle();
                });
}

ArtNetLink::~ArtNetLink() = default;

bool ArtNetLink::Open() {
  if (IsOpen()) return true;
  endpoint_.Close();
  if (!endpoint_.OpenShared(localPort_)) {
    error_ = QStringLiteral("cannot open a UDP socket: %1").arg(std::strerror(errno));
    return false;
  }
  if (!endpoint_.IsBound()) {
    // Another program holds the port without letting others share it.
    error_ = QStringLiteral("Art-Net port %1 is in use by another program").arg(localPort_);
    endpoint_.Close();
    return false;
  }
  error_.clear();
  driver_.Watch(endpoint_.fd(), [this] { ReadWaiting(); });
  return true;
}

void ArtNetLink::Pump() {
  runner_.OnTime();
  // The callback may queue new exchanges, so the driver is pumped after it.
  if (runner_.Idle() && idle) idle();
  driver_.Pump();
}

// Everything that waits, so a burst of replies is read in one wake.
void ArtNetLink::ReadWaiting() {
  Bytes buffer(kMaxDatagram + 1);
  for (;;) {
    Datagram datagram;
    const auto size = port_.Receive(buffer, &datagram.senderAddress, &datagram.senderPort);
    if (!size) break;
    // A longer read is cut to kMaxDatagram bytes.
    const auto kept = std::min(*size, kMaxDatagram);
    datagram.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kept));
    if (heard) heard(datagram);
    if (!runner_.OnDatagram(datagram) && unclaimed) unclaimed(datagram);
  }
  Pump();
}

}  // namespace varnok
