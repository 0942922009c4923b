/*
 * Runs one refresh: sends discovery requests on the engine's tick, takes replies while they are
 * wanted, and merges both kinds of node into one inventory. EndIfDone is the only way to the end;
 * it is tried when sending stops and after each progress report, since either can come last.
 * RunRefreshJob connects a job to the engine's listener and watched descriptor and loops until it
 * has ended.
 */
#include "rig/jobs/refresh_job.h"

#include <algorithm>
#include <array>

namespace varnok::rig {

namespace {

// The progress is the job's own wrapper, so that a report can also end the job; the other two
// callbacks pass through unchanged.
DiscoveryRun::Callbacks RunCallbacks(const RefreshJob::Callbacks& callbacks,
                                     std::function<void(int, int)> progress) {
  return DiscoveryRun::Callbacks{std::move(progress), callbacks.read, callbacks.shouldRead};
}

}  // namespace

// discovery_ is built from settings_ and callbacks_, so both must stay declared before it in the
// class.
RefreshJob::RefreshJob(Engine& engine, DatagramPort* artNetPort, RefreshSettings settings,
                       Callbacks callbacks)
    : engine_(engine),
      settings_(std::move(settings)),
      callbacks_(std::move(callbacks)),
      // The progress of a read comes after its record: the job ends there,
      // so that nothing is reported after the end.
      discovery_(engine, settings_.read, RunCallbacks(callbacks_, [this](int found, int read) {
                   if (callbacks_.progress) callbacks_.progress(found, read);
                   EndIfDone();
                 })) {
  if (artNetPort != nullptr) {
    artNet_ = std::make_unique<ArtNetDiscovery>(*artNetPort, settings_.artNetNodePort,
                                                settings_.interfaceName);
  }
}

RefreshJob::~RefreshJob() {
  // Only a job still sending holds the tick. Clearing it keeps the engine from calling into a
  // destroyed job, and the test spares a tick set by others later.
  if (sending_) engine_.SetTick(std::chrono::milliseconds(1), {});
}

void RefreshJob::Start() {
  if (started_) return;
  started_ = sending_ = taking_ = true;
  if (artNet_) artNet_->Start();
  Send();
  // The requests spread over the wait; the tick after the last ends it.
  const auto period = std::max(std::chrono::milliseconds(1), settings_.wait / kDiscoverySends);
  // The first request has gone out already. If there are three sends over 3000 ms, they leave at
  // 0, 1000 and 2000 ms, and the tick at 3000 ends the sending. The 1 ms floor prevents a zero
  // period when the wait is very short.
  engine_.SetTick(period, [this] {
    if (sendsMade_ < kDiscoverySends) {
      Send();
    } else {
      EndSending();
    }
  });
}

void RefreshJob::Send() {
  discovery_.Broadcast();
  ++sendsMade_;
}

void RefreshJob::EndSending() {
  // A Stop after the sending is over must not clear a tick that may be someone else's by now.
  if (!sending_) return;
  sending_ = false;
  engine_.SetTick(std::chrono::milliseconds(1), {});
  EndIfDone();
}

void RefreshJob::Stop() {
  // Reads already begun go on, so the end may come only with the last of them.
  taking_ = false;
  EndSending();
}

bool RefreshJob::OnDiscoveryDatagram(const DatagramView& datagram) {
  return taking_ && discovery_.OnDatagram(datagram);
}

bool RefreshJob::OnArtNetDatagram(const Datagram& datagram) {
  return taking_ && artNet_ && artNet_->OnDatagram(datagram);
}

void RefreshJob::EndIfDone() {
  if (ended_ || !started_ || sending_ || discovery_.Reading()) return;
  // Set before the callback, so it is made once. It also turns ours() to result_, as the next step
  // empties discovery_.
  ended_ = true;
  taking_ = false;
  // Moved, not copied: a refresh of a thousand nodes holds their records once.
  result_.ours = discovery_.TakeResult();
  // A copy: the Art-Net nodes are added to this one, while the inventory inside ours keeps our
  // nodes alone.
  result_.inventory = result_.ours.inventory;
  if (artNet_) {
    result_.polledArtNet = true;
    result_.artNet = artNet_->nodes();
    result_.artNetRefusals = artNet_->refusals();
    for (const ArtNetNode* node : result_.artNet.Sorted()) {
      result_.inventory.SeenArtNet(node->mac, node->address, node->namedAddress);
    }
  }
  result_.inventory.SetOwnAddresses(settings_.ownAddresses);
  if (callbacks_.ended) callbacks_.ended();
}

void RunRefreshJob(Engine& engine, RefreshJob& job, DatagramPort* artNetPort) {
  engine.SetListener(
      [&job](const DatagramView& datagram) { return job.OnDiscoveryDatagram(datagram); });
  if (artNetPort != nullptr) {
    engine.WatchReadable(artNetPort->ReadableFd(), [&job, artNetPort] {
      std::array<std::uint8_t, kMaxDatagram> buffer{};
      Datagram datagram;
      // The condition tests whether there was a datagram, not its length, so an empty one does not
      // stop the draining.
      while (const auto length =
                 artNetPort->Receive(buffer, &datagram.senderAddress, &datagram.senderPort)) {
        datagram.bytes.assign(buffer.begin(), buffer.begin() + static_cast<long>(*length));
        job.OnArtNetDatagram(datagram);
      }
    });
  }
  job.Start();
  engine.RunWhile([&job] { return !job.Ended(); });
  // The handlers refer to the job, so both are removed before the caller can destroy it.
  if (artNetPort != nullptr) engine.WatchReadable(-1, {});
  engine.SetListener({});
}

}  // namespace varnok::rig
