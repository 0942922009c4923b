#include "rig/zoridu/discovery_run.h"

#include "common/text_format.h"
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
  const auto known = seen_.find(address);
  if (known != seen_.end()) {
    if (known->second != reply->mac && warned_.insert(address).second) {
      const AddressClash clash{address, known->second, reply->mac};
      result_.clashes.push_back(clash);
      result_.warnings.push_back(Format("%s answers as %s and as %s; reading %s only",
                                        FormatIpv4(address).c_str(), MacText(known->second).c_str(),
                                        MacText(reply->mac).c_str(),
                                        MacText(known->second).c_str()));
      if (callbacks_.clash) callbacks_.clash(clash);
    }
    return true;
  }
  seen_.emplace(address, reply->mac);
  if (const auto home = homeOf_.emplace(reply->mac, address); !home.second) {
    result_.macClashes.push_back(MacClash{reply->mac, home.first->second, address});
    result_.warnings.push_back(Format(
        "%s answers from %s and from %s: two devices share one MAC", MacText(reply->mac).c_str(),
        FormatIpv4(home.first->second).c_str(), FormatIpv4(address).c_str()));
  }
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
