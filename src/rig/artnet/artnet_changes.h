// Changing an Art-Net node: ArtAddress for names, port-addresses,
// merge modes and the indicator, ArtIpProg for its IP settings, each sent
// to the node's address only and believed only from the node's own reply
// (its address and port, and for an ArtPollReply its MAC). Every field ends
// with what the node reported afterwards.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rig/artnet/artnet_node.h"
#include "rig/core/exchange_runner.h"

namespace varnok::rig {

struct ArtNetChanges {
  std::optional<std::string> shortName, longName;
  // port (from 1, over all binds) -> port-address of its output side, or of
  // an input-only port's input
  std::map<int, std::uint16_t> portAddresses;
  std::map<int, std::uint16_t> inputAddresses;  // port -> port-address of its input side
  std::map<int, bool> ltp;                      // port -> LTP (true) or HTP (false)
  std::optional<Indicator> indicator;           // kLocate, kMute or kNormal
  std::optional<Ipv4> address, netmask, gateway;
  std::optional<bool> dhcp;
  bool resetIp = false;  // back to the node's factory IP settings

  bool Empty() const;
  // The port-address port `number` is asked for on its output side (`input`
  // false) or its input side; nothing when not asked.
  std::optional<std::uint16_t> Asked(const ArtNetNodePort& port, int number, bool input) const;
  bool ChangesIp() const { return address || netmask || gateway || dhcp || resetIp; }
};

// Why the changes cannot be sent to this node; nothing when they can. Needs
// the rig, to refuse an address another device of either kind answers
// from, or one of this PC's own.
std::optional<std::string> CheckArtNetChanges(const ArtNetNode& node, const ArtNetChanges& changes,
                                              const RigInventory& rig);

struct FieldResult {
  std::string field;  // "short name", "port 2 universe", "ip", ...
  std::string before, asked, after;
  bool ok = false;  // the node reported the asked value
  // False when the node did not answer the change: nothing is known of it.
  bool answered = true;
  // False when the change was never sent (`after` says why).
  bool sent = true;
};

class ArtNetChanger {
 public:
  ArtNetChanger(ExchangeRunner& runner, ArtNetNode node, ArtNetChanges changes,
                std::uint16_t nodePort, std::chrono::milliseconds timeout);
  // Queues every exchange on the node's lane, ArtIpProg last (after a
  // question for the node's netmask when a new address comes without one).
  void Start();
  // After the runner is idle: each asked field, before and after.
  std::vector<FieldResult> Results() const;
  // The node as its last replies describe it.
  const ArtNetNode& After() const { return after_; }

 private:
  // Returns the exchange's number in answered_.
  std::size_t QueueAddress(const ArtAddressContent& content, std::uint8_t bindIndex);
  bool Answered(std::optional<std::size_t> exchange) const;
  void QueueIpProg();
  // A new address with the netmask left as it is: the node's own netmask is
  // asked first (an ArtIpProg that programs nothing), and the address must
  // name a host of that subnet before anything is programmed.
  void QueueNetmaskQuery();
  void QueueReadBack(Ipv4 address);
  bool TakeReply(const Datagram& datagram, std::optional<std::uint8_t> bindIndex);

  ExchangeRunner& runner_;
  const ArtNetNode before_;
  ArtNetNode after_;
  ArtNetNodeTable table_;  // the node's replies merged again, for after_
  const ArtNetChanges changes_;
  std::uint16_t nodePort_;
  std::chrono::milliseconds timeout_;
  std::optional<ArtIpProgReplyInfo> ipReply_;
  std::string ipRefusal_;  // why the ArtIpProg was not sent, when it was not
  // Which ArtAddress carried each field, and whether the node answered it.
  std::vector<bool> answered_;
  std::optional<std::size_t> namesExchange_, indicatorExchange_;
  std::map<std::uint8_t, std::size_t> bindExchange_;
  std::map<int, std::size_t> mergeExchange_;
  bool readBackAnswered_ = false;
};

}  // namespace varnok::rig
