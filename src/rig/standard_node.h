// A standard Art-Net 4 node as the rig knows it: what its ArtPollReplies
// said, one reply per BindIndex merged into one node with all its ports.
// A node is its MAC and the address its replies come from: a reply with a
// known MAC from another address is another node, never an update.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "artnet/artnet_frames.h"
#include "common/mac.h"
#include "common/parsed.h"
#include "net/datagram.h"
#include "rig/rig_inventory.h"

namespace varnok::rig {

struct StandardPort {
  std::uint8_t bindIndex = 1;  // 1 for the root device (a reply's 0 too)
  int number = 1;              // 1-4 within its bind
  bool output = true;          // false: an input port
  std::uint16_t portAddress = 0;
  bool ltp = false;  // merge mode of an output port
};

struct StandardNode {
  Mac mac{};
  Ipv4 address = 0;       // where it answered from: where commands go
  Ipv4 namedAddress = 0;  // the IP its root reply names; shown, never used
  std::string shortName, longName, nodeReport;
  std::uint8_t versionHigh = 0, versionLow = 0;
  std::uint16_t oem = 0, estaCode = 0;
  std::uint8_t status1 = 0;
  std::optional<std::uint8_t> status2, status3;
  std::map<std::uint8_t, ArtPollReplyInfo> binds;  // by BindIndex
  std::vector<StandardPort> ports;                 // in bind order, then port number

  bool RdmCapable() const;
  std::optional<bool> Dhcp() const;
  Indicator IndicatorState() const;
  std::string FirmwareText() const;  // "2.20" of VersInfoH, VersInfoL
};

// A reply's BindIndex, with 0 and a reply too short to carry one both the root device.
std::uint8_t BindIndexOf(const ArtPollReplyInfo& reply);

// Reads an ArtPollReply for the standard side: replies shorter than a
// standard one (207 bytes) are refused with their length.
Parsed<ArtPollReplyInfo> ParseStandardPollReply(ByteView datagram);

// Merges one reply from `sender` into the node it describes (made when new).
// The reply's bind replaces what that bind said before.
class StandardNodeTable {
 public:
  // The node the reply belongs to.
  const StandardNode& Merge(const ArtPollReplyInfo& reply, Ipv4 sender);
  // Sorted by MAC (zero MACs by address, last).
  std::vector<const StandardNode*> Sorted() const;
  // The node with this MAC answering from this address.
  const StandardNode* Find(const Mac& mac, Ipv4 address) const;
  std::size_t size() const { return nodes_.size(); }

 private:
  std::map<std::pair<Mac, Ipv4>, StandardNode> nodes_;
};

// The rig's devices as an ArtPoll found them.
RigInventory ArtNetInventory(const StandardNodeTable& nodes);

// The ports a bind's reply describes (NumPorts, at most four).
std::vector<StandardPort> PortsOf(const ArtPollReplyInfo& reply);

// "out 0:0:1" (Net:Sub-Net:Universe of the port-address).
std::string PortText(const StandardPort& port);
const char* IndicatorText(Indicator indicator);  // "locate", "mute", "normal", "unknown"

}  // namespace varnok::rig
