// An Art-Net 4 node as the rig knows it: what its ArtPollReplies
// said, one reply per BindIndex merged into one node with all its ports.
// A node is its MAC and the address its replies come from: a reply with a
// known MAC from another address is another node, never an update.
// Older nodes send replies without a BindIndex (207 bytes, or a zero there),
// one for every four ports: those are numbered in the order they arrive.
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
#include "rig/core/rig_inventory.h"

namespace varnok::rig {

struct ArtNetNodePort {
  std::uint8_t bindIndex = 1;      // 1 for the root device (a reply's 0 too)
  int number = 1;                  // 1-4 within its bind
  bool output = true;              // false: an input-only port
  std::uint16_t portAddress = 0;   // the output side (SwOut); an input-only port's SwIn
  bool ltp = false;                // merge mode of an output port
  bool input = false;              // it receives DMX: an input, or an output that also does
  std::uint16_t inputAddress = 0;  // the input side (SwIn) when `input`

  bool TwoWay() const { return output && input; }
  bool Receives() const { return input || !output; }
  std::uint16_t InputSide() const { return output ? inputAddress : portAddress; }
};

struct ArtNetNode {
  Mac mac{};
  Ipv4 address = 0;       // where it answered from: where commands go
  Ipv4 namedAddress = 0;  // the IP its root reply names; shown, never used
  std::string shortName, longName, nodeReport;
  std::uint8_t versionHigh = 0, versionLow = 0;
  std::uint16_t oem = 0, estaCode = 0;
  std::uint8_t status1 = 0;
  std::optional<std::uint8_t> status2, status3;
  std::map<std::uint8_t, ArtPollReplyInfo> binds;  // by BindIndex
  std::vector<ArtNetNodePort> ports;               // in bind order, then port number

  bool RdmCapable() const;
  std::optional<bool> Dhcp() const;
  Indicator IndicatorState() const;
  std::string FirmwareText() const;  // "2.20" of VersInfoH, VersInfoL (common/version_text.h)
};

// A reply's BindIndex, with 0 and a reply too short to carry one both the root device.
std::uint8_t BindIndexOf(const ArtPollReplyInfo& reply);
// The reply is of the older form: no BindIndex, or a zero there.
bool WithoutBindIndex(const ArtPollReplyInfo& reply);

// Reads an ArtPollReply for other makers' nodes: replies shorter than a
// standard one (207 bytes) are refused with their length.
Parsed<ArtPollReplyInfo> ParseStandardPollReply(ByteView datagram);

// Merges the replies of one poll into the nodes they describe (made when
// new). A reply with a BindIndex replaces what that bind said before. A later
// poll starts with a new table.
class ArtNetNodeTable {
 public:
  // The node the reply belongs to. A reply without a BindIndex takes the
  // next bind of its device, unless it repeats an earlier one (see the .cpp).
  const ArtNetNode& Merge(const ArtPollReplyInfo& reply, Ipv4 sender);
  // The reply as the given bind of its node, whatever it says.
  const ArtNetNode& MergeAs(const ArtPollReplyInfo& reply, Ipv4 sender, std::uint8_t bindIndex);
  // Sorted by MAC (zero MACs by address, last).
  std::vector<const ArtNetNode*> Sorted() const;
  // The node with this MAC answering from this address.
  const ArtNetNode* Find(const Mac& mac, Ipv4 address) const;
  std::size_t size() const { return nodes_.size(); }

 private:
  std::map<std::pair<Mac, Ipv4>, ArtNetNode> nodes_;
  // Per node, how many binds its replies without a BindIndex were given.
  std::map<std::pair<Mac, Ipv4>, std::uint8_t> unboundBinds_;
};

// The rig's devices as an ArtPoll found them.
RigInventory ArtNetInventory(const ArtNetNodeTable& nodes);

// The ports a bind's reply describes (NumPorts, at most four).
std::vector<ArtNetNodePort> PortsOf(const ArtPollReplyInfo& reply, std::uint8_t bindIndex);

// "out 0:0:1 (1)", "in 0:1:3 (19)", "out 0:0:1 (1) in 0:0:2 (2)" for a port
// that does both (each port-address as common/universe_text.h writes it).
std::string PortText(const ArtNetNodePort& port);
const char* IndicatorText(Indicator indicator);  // "locate", "mute", "normal", "unknown"

}  // namespace varnok::rig
