#include "rig/artnet/artnet_node.h"

#include <algorithm>

#include "common/universe_text.h"
#include "common/version_text.h"

namespace varnok::rig {

bool ArtNetNode::RdmCapable() const { return varnok::RdmCapable(status1); }

std::optional<bool> ArtNetNode::Dhcp() const {
  if (!status2) return std::nullopt;
  return DhcpOn(*status2);
}

Indicator ArtNetNode::IndicatorState() const { return IndicatorOf(status1); }

std::string ArtNetNode::FirmwareText() const { return VersionText(versionHigh, versionLow); }

std::uint8_t BindIndexOf(const ArtPollReplyInfo& reply) {
  const std::uint8_t index = reply.bindIndex.value_or(1);
  return index == 0 ? 1 : index;
}

bool WithoutBindIndex(const ArtPollReplyInfo& reply) { return reply.bindIndex.value_or(0) == 0; }

Parsed<ArtPollReplyInfo> ParseStandardPollReply(ByteView datagram) {
  // Measured against the standard length first, so that every short reply
  // is refused with the same reason.
  if (const auto why =
          ArtNetMismatch(datagram, artnet::kOpPollReply, artnet::kPollReplyStandardSize)) {
    return *why;
  }
  return ParseArtPollReply(datagram);
}

std::vector<ArtNetNodePort> PortsOf(const ArtPollReplyInfo& reply, std::uint8_t bindIndex) {
  std::vector<ArtNetNodePort> ports;
  const std::size_t count = std::min<std::size_t>(reply.numPorts, 4);
  for (std::size_t i = 0; i < count; ++i) {
    ArtNetNodePort port;
    port.bindIndex = bindIndex;
    port.number = static_cast<int>(i + 1);
    // A port that says neither is taken for an output, as most nodes are.
    port.input = PortCanInput(reply.portTypes[i]);
    port.output = PortCanOutput(reply.portTypes[i]) || !port.input;
    const std::uint16_t out = PortAddress(reply.netSwitch, reply.subSwitch, reply.swOut[i]);
    const std::uint16_t in = PortAddress(reply.netSwitch, reply.subSwitch, reply.swIn[i]);
    port.portAddress = port.output ? out : in;
    if (port.input) port.inputAddress = in;
    port.ltp = port.output && OutputMergesLtp(reply.goodOutputA[i]);
    ports.push_back(port);
  }
  return ports;
}

namespace {

// What a reply says of its ports: two replies without a BindIndex that say
// the same are one reply sent twice.
bool SamePorts(const ArtPollReplyInfo& a, const ArtPollReplyInfo& b) {
  return a.netSwitch == b.netSwitch && a.subSwitch == b.subSwitch && a.numPorts == b.numPorts &&
         a.portTypes == b.portTypes && a.swIn == b.swIn && a.swOut == b.swOut;
}

}  // namespace

// Replies without a BindIndex: an older node with more than four ports sends
// one for every four, in order, and sends them all again for every poll it
// hears (another program's too). A reply that says of its ports what an
// earlier one of its device in this table said (Net, Sub-Net, NumPorts,
// PortTypes, SwIn, SwOut) is that reply sent again: it replaces it. Any
// other takes the next bind. So a node whose later replies repeat an
// earlier one's ports exactly cannot be told from one repeating itself: it
// is shown with the ports of the first of them only.
const ArtNetNode& ArtNetNodeTable::Merge(const ArtPollReplyInfo& reply, Ipv4 sender) {
  if (!WithoutBindIndex(reply)) return MergeAs(reply, sender, BindIndexOf(reply));
  const std::pair key{reply.mac.value_or(Mac{}), sender};
  std::uint8_t& given = unboundBinds_[key];
  if (const auto node = nodes_.find(key); node != nodes_.end()) {
    for (const auto& [index, bind] : node->second.binds) {
      if (index <= given && WithoutBindIndex(bind) && SamePorts(bind, reply)) {
        return MergeAs(reply, sender, index);
      }
    }
  }
  if (given < 255) ++given;  // past that, the last bind is replaced
  return MergeAs(reply, sender, given);
}

const ArtNetNode& ArtNetNodeTable::MergeAs(const ArtPollReplyInfo& reply, Ipv4 sender,
                                           std::uint8_t bindIndex) {
  const Mac mac = reply.mac.value_or(Mac{});
  ArtNetNode& node = nodes_[{mac, sender}];
  node.mac = mac;
  node.address = sender;
  node.binds[bindIndex] = reply;
  // Node-wide fields come from the root device's reply when there is one.
  const ArtPollReplyInfo& root = node.binds.begin()->second;
  node.namedAddress = root.address;
  node.shortName = root.shortName;
  node.longName = root.longName;
  node.nodeReport = root.nodeReport;
  node.versionHigh = root.versionHigh;
  node.versionLow = root.versionLow;
  node.oem = root.oem;
  node.estaCode = root.estaCode;
  node.status1 = root.status1;
  node.status2 = root.status2;
  node.status3 = root.status3;
  node.ports.clear();
  for (const auto& [index, bind] : node.binds) {
    const auto ports = PortsOf(bind, index);
    node.ports.insert(node.ports.end(), ports.begin(), ports.end());
  }
  return node;
}

std::vector<const ArtNetNode*> ArtNetNodeTable::Sorted() const {
  std::vector<const ArtNetNode*> out;
  for (const auto& [key, node] : nodes_) out.push_back(&node);
  std::stable_sort(out.begin(), out.end(), [](const ArtNetNode* a, const ArtNetNode* b) {
    const bool aZero = a->mac == Mac{}, bZero = b->mac == Mac{};
    if (aZero != bZero) return bZero;
    if (aZero || a->mac == b->mac) return a->address < b->address;
    return a->mac < b->mac;
  });
  return out;
}

const ArtNetNode* ArtNetNodeTable::Find(const Mac& mac, Ipv4 address) const {
  const auto it = nodes_.find({mac, address});
  return it == nodes_.end() ? nullptr : &it->second;
}

RigInventory ArtNetInventory(const ArtNetNodeTable& nodes) {
  RigInventory inventory;
  for (const ArtNetNode* node : nodes.Sorted()) {
    inventory.SeenArtNet(node->mac, node->address, node->namedAddress);
  }
  return inventory;
}

std::string PortText(const ArtNetNodePort& port) {
  const auto side = [](const char* direction, std::uint16_t address) {
    return direction + (" " + UniverseText(address));
  };
  if (port.TwoWay()) return side("out", port.portAddress) + " " + side("in", port.inputAddress);
  return side(port.output ? "out" : "in", port.portAddress);
}

const char* IndicatorText(Indicator indicator) {
  switch (indicator) {
    case Indicator::kLocate:
      return "locate";
    case Indicator::kMute:
      return "mute";
    case Indicator::kNormal:
      return "normal";
    default:
      return "unknown";
  }
}

}  // namespace varnok::rig
