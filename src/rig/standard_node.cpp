/*
 * Turns ArtPollReplies into nodes keyed by MAC and sender address, and formats their fields for
 * display. Merge stores a reply under its bind index and then rebuilds the node's shared fields
 * and port list from all stored binds, so the order in which different binds arrive does not
 * matter. Merge, Sorted and Find hand out references or pointers into the table's map; adding
 * nodes leaves them valid, but a later Merge changes the node behind them.
 */
#include "rig/standard_node.h"

#include <algorithm>

#include "common/text_format.h"

namespace varnok::rig {

bool StandardNode::RdmCapable() const { return varnok::RdmCapable(status1); }

std::optional<bool> StandardNode::Dhcp() const {
  if (!status2) return std::nullopt;
  return DhcpOn(*status2);
}

Indicator StandardNode::IndicatorState() const { return IndicatorOf(status1); }

std::string StandardNode::FirmwareText() const {
  // The low byte is printed as two hex digits: 2 and 0x20 give "2.20", 2 and 0x0A give "2.0A".
  return Format("%u.%02X", unsigned{versionHigh}, unsigned{versionLow});
}

std::uint8_t BindIndexOf(const ArtPollReplyInfo& reply) {
  const std::uint8_t index = reply.bindIndex.value_or(1);
  // Without this folding, a root device heard once with 0 and once with 1 would fill two binds and
  // have its ports listed twice.
  return index == 0 ? 1 : index;
}

Parsed<ArtPollReplyInfo> ParseStandardPollReply(ByteView datagram) {
  auto reply = ParseArtPollReply(datagram);
  // Only a reply that parsed is measured; one that failed to parse keeps its own error.
  if (reply && datagram.size() < artnet::kPollReplyStandardSize) {
    return TooShort(datagram.size(), artnet::kPollReplyStandardSize);
  }
  return reply;
}

std::vector<StandardPort> PortsOf(const ArtPollReplyInfo& reply) {
  std::vector<StandardPort> ports;
  // NumPorts comes from the network, so it is capped to keep the index inside the four per-port
  // entries.
  const std::size_t count = std::min<std::size_t>(reply.numPorts, 4);
  for (std::size_t i = 0; i < count; ++i) {
    StandardPort port;
    port.bindIndex = BindIndexOf(reply);
    port.number = static_cast<int>(i + 1);
    // A port that can do both is listed by its output, as it is patched to a universe.
    port.output = PortCanOutput(reply.portTypes[i]) || !PortCanInput(reply.portTypes[i]);
    // The input switch is read only for a port that can input and not output; a port that declares
    // neither counts as an output.
    const std::uint8_t portSwitch = port.output ? reply.swOut[i] : reply.swIn[i];
    port.portAddress = PortAddress(reply.netSwitch, reply.subSwitch, portSwitch);
    port.ltp = port.output && OutputMergesLtp(reply.goodOutputA[i]);
    ports.push_back(port);
  }
  return ports;
}

const StandardNode& StandardNodeTable::Merge(const ArtPollReplyInfo& reply, Ipv4 sender) {
  // Nodes that send no MAC share the zero MAC and are told apart by sender address alone.
  const Mac mac = reply.mac.value_or(Mac{});
  StandardNode& node = nodes_[{mac, sender}];
  node.mac = mac;
  node.address = sender;
  node.binds[BindIndexOf(reply)] = reply;
  // Node-wide fields come from the root device's reply when there is one.
  const ArtPollReplyInfo& root = node.binds.begin()->second;
  // The map's first entry is the lowest bind heard so far: if only bind 2 has replied, its fields
  // stand in until bind 1 arrives.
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
  // Rebuilt rather than appended to, so a repeated reply does not duplicate ports.
  node.ports.clear();
  for (const auto& [index, bind] : node.binds) {
    const auto ports = PortsOf(bind);
    node.ports.insert(node.ports.end(), ports.begin(), ports.end());
  }
  return node;
}

std::vector<const StandardNode*> StandardNodeTable::Sorted() const {
  std::vector<const StandardNode*> out;
  for (const auto& [key, node] : nodes_) out.push_back(&node);
  std::stable_sort(out.begin(), out.end(), [](const StandardNode* a, const StandardNode* b) {
    const bool aZero = a->mac == Mac{}, bZero = b->mac == Mac{};
    // If just one MAC is zero, `a` goes first when the zero one is `b`.
    if (aZero != bZero) return bZero;
    if (aZero || a->mac == b->mac) return a->address < b->address;
    return a->mac < b->mac;
  });
  return out;
}

const StandardNode* StandardNodeTable::Find(const Mac& mac, Ipv4 address) const {
  const auto it = nodes_.find({mac, address});
  return it == nodes_.end() ? nullptr : &it->second;
}

RigInventory ArtNetInventory(const StandardNodeTable& nodes) {
  RigInventory inventory;
  for (const StandardNode* node : nodes.Sorted()) {
    inventory.SeenArtNet(node->mac, node->address, node->namedAddress);
  }
  return inventory;
}

std::string PortText(const StandardPort& port) {
  // Port-address 0x0123 (291) prints as 1:2:3: 291 >> 8 is 1, the middle four bits are 2 and the
  // low four are 3.
  return Format("%s %u:%u:%u", port.output ? "out" : "in", unsigned{port.portAddress} >> 8,
                (unsigned{port.portAddress} >> 4) & 0x0Fu, unsigned{port.portAddress} & 0x0Fu);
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
