#include "ui/artnet_link.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnok {

ArtNetLink::ArtNetLink(std::uint16_t localPort, QObject* parent)
    : QObject(parent), localPort_(localPort) {
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
  connect(&wake_, &QTimer::timeout, this, [this] {
    runner_.OnTime();
    Pump();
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
  readable_ = std::make_unique<QSocketNotifier>(endpoint_.fd(), QSocketNotifier::Read);
  connect(readable_.get(), &QSocketNotifier::activated, this, [this] { ReadWaiting(); });
  return true;
}

void ArtNetLink::Pump() {
  runner_.OnTime();
  const auto deadline = runner_.NextDeadline();
  if (runner_.Idle()) {
    wake_.stop();
    if (idle) idle();
    return;
  }
  if (!deadline) {
    wake_.stop();
    return;
  }
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - rig::Clock::now()).count();
  wake_.start(static_cast<int>(std::clamp<long long>(left, 0, 60'000)));
}

// Everything that waits, so a burst of replies is read in one wake.
void ArtNetLink::ReadWaiting() {
  Bytes buffer(kMaxDatagram + 1);
  for (;;) {
    Datagram datagram;
    const auto size = port_.Receive(buffer, &datagram.senderAddress, &datagram.senderPort);
    if (!size) break;
    const auto kept = std::min(*size, kMaxDatagram);
    datagram.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kept));
    if (!runner_.OnDatagram(datagram) && unclaimed) unclaimed(datagram);
  }
  Pump();
}

}  // namespace varnok
