#include "rig/zoridu/discovery_run.h"

#include "jobproto/discovery_frames.h"

namespace varnok::rig {

DiscoveryRun::DiscoveryRun(Engine& engine, const ReadOptions& options, Callbacks callbacks)
    : engine_(engine), options_(options), callbacks_(std::move(callbacks)) {}

void DiscoveryRun::Broadcast() { engine_.BroadcastDiscovery(options_.jobPort); }

void DiscoveryRun::Report() const {
  if (callbacks_.progress) callbacks_.progress(static_cast<int>(seen_.size()), read_);
}

bool DiscoveryRun::OnDatagram(const DatagramView& datagram) {
  if (ClassifyReply(datagram.bytes) != ReplyKind::kDiscoverReply) return false;
  const auto reply = ParseDiscoverReply(datagram.bytes);
  // The node is read where it answers from: that is where it hears us.
  const Ipv4 address = datagram.senderAddress;
  result_.inventory.SeenZoridu(reply->mac, address);
  // A second MAC on a known address is not read (its frames would reach
  // the first); the inventory tells of it, and of a MAC from two addresses.
  if (!seen_.emplace(address, reply->mac).second) return true;
  if (callbacks_.shouldRead && !callbacks_.shouldRead(reply->mac)) {
    result_.unread.push_back(DiscoverReply{reply->mac, address});
    Report();
    return true;
  }
  NodeRecord& record = result_.nodes.emplace_back();
  record.mac = reply->mac;
  ReadNode(engine_, address, options_, &record, [this, &record] {
    ++read_;
    if (callbacks_.read) callbacks_.read(record);
    Report();
  });
  Report();
  return true;
}

}  // namespace varnok::rig
