/*
 * Checks a set of requested node changes, turns it into exchanges on a runner and reports what the
 * node said afterwards. CheckArtNetChanges comes first, because the changer indexes ports and
 * fills shared packet fields without checking again. Start then queues the ArtAddress packets and
 * either the ArtIpProg or a netmask question whose answer decides on it; an answered ArtIpProg
 * leads to a poll at the reported address. Callbacks store the outcome in answered_, after_,
 * ipReply_, ipRefusal_ and readBackAnswered_, and Results compares these with before_ once the
 * runner is idle.
 */
#include "rig/artnet/artnet_changes.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "common/text_format.h"
#include "common/universe_text.h"
#include "net/node_address.h"

namespace varnok::rig {

namespace {

const char* MergeText(bool ltp) { return ltp ? "ltp" : "htp"; }

std::string OnOff(bool on) { return on ? "on" : "off"; }

}  // namespace

// An engaged optional counts as a change whatever it holds: dhcp set to false, meaning "turn DHCP
// off", makes this return false.
bool ArtNetChanges::Empty() const {
  return !shortName && !longName && portAddresses.empty() && inputAddresses.empty() &&
         ltp.empty() && !indicator && !ChangesIp();
}

std::optional<std::uint16_t> ArtNetChanges::Asked(const ArtNetNodePort& port, int number,
                                                  bool input) const {
  // An input-only port's one side is named by either.
  const auto find = [number](const std::map<int, std::uint16_t>& asked) {
    const auto it = asked.find(number);
    return it == asked.end() ? std::nullopt : std::optional<std::uint16_t>(it->second);
  };
  // On a two-way port, portAddresses moves only the output and inputAddresses only the input. An
  // input-only port takes its input from inputAddresses first and falls back to portAddresses, so
  // its output side has nothing asked.
  if (!input) return port.output ? find(portAddresses) : std::nullopt;
  if (!port.Receives()) return std::nullopt;
  if (const auto asked = find(inputAddresses)) return asked;
  return port.output ? std::nullopt : find(portAddresses);
}

// Returns the first refusal found, so the order of the checks decides which message the user sees.
// The port range check must stay ahead of the later loops, which index node.ports with port - 1
// unchecked.
std::optional<std::string> CheckArtNetChanges(const ArtNetNode& node, const ArtNetChanges& changes,
                                              const RigInventory& rig) {
  const int portCount = static_cast<int>(node.ports.size());
  std::vector<int> touched;
  for (const auto* asked : {&changes.portAddresses, &changes.inputAddresses}) {
    for (const auto& [port, address] : *asked) touched.push_back(port);
  }
  for (const auto& [port, ltp] : changes.ltp) touched.push_back(port);
  for (const int port : touched) {
    if (port < 1 || port > portCount) {
      return Format("the node has no port %d (it has %d)", port, portCount);
    }
    // A reply that names no bind is answered for the first: an ArtAddress
    // cannot reach the ports of the others.
    const ArtNetNodePort& p = node.ports[static_cast<std::size_t>(port - 1)];
    const auto bind = node.binds.find(p.bindIndex);
    if (p.bindIndex != 1 && bind != node.binds.end() && WithoutBindIndex(bind->second)) {
      return Format(
          "port %d is described by the node's reply %u, which carries no BindIndex: an "
          "ArtAddress reaches only the ports of its first reply",
          port, unsigned{p.bindIndex});
    }
  }
  for (const auto& [port, address] : changes.inputAddresses) {
    const ArtNetNodePort& p = node.ports[static_cast<std::size_t>(port - 1)];
    if (!p.Receives()) return Format("port %d is an output only: it has no input side", port);
    // An input-only port accepts its universe through either map; with both given, Asked would
    // silently prefer inputAddresses.
    if (!p.output && changes.portAddresses.count(port) != 0) {
      return Format("port %d is an input: give its universe once", port);
    }
  }
  for (const auto& [port, ltp] : changes.ltp) {
    if (!node.ports[static_cast<std::size_t>(port - 1)].output) {
      return Format("port %d is an input: only outputs merge", port);
    }
  }
  // The ports of one bind share its Net and Sub-Net, input sides too: a
  // change of those moves them all.
  for (const auto& [bindIndex, bind] : node.binds) {
    std::optional<unsigned> shared;
    std::vector<int> members;
    bool inputs = false;
    for (int i = 0; i < portCount; ++i) {
      const ArtNetNodePort& port = node.ports[static_cast<std::size_t>(i)];
      if (port.bindIndex != bindIndex) continue;
      members.push_back(i + 1);
      inputs = inputs || port.TwoWay();
      std::vector<unsigned> sides;
      if (port.output)
        sides.push_back(changes.Asked(port, i + 1, false).value_or(port.portAddress));
      if (port.Receives()) {
        sides.push_back(changes.Asked(port, i + 1, true).value_or(port.InputSide()));
      }
      for (const unsigned address : sides) {
        // The low four bits are the universe, the rest Net and Sub-Net. 0x123 and 0x125 both give
        // 0x12 and may share a bind; 0x135 gives 0x13 and is refused beside them.
        if (!shared) shared = address >> 4;
        if (*shared == address >> 4) continue;
        return Format(
            "ports %d to %d share one Net and Sub-Net (bind %u%s): give them "
            "universes in the same Net and Sub-Net",
            members.front(), members.front() + static_cast<int>(bind.numPorts) - 1,
            unsigned{bindIndex}, inputs ? ", input sides too" : "");
      }
    }
  }
  // The name fields of an ArtAddress are 18 and 64 bytes long, and each needs its last byte for
  // the closing null.
  if (changes.shortName && changes.shortName->size() > 17) {
    return "a short name has at most 17 characters";
  }
  if (changes.longName && changes.longName->size() > 63) {
    return "a long name has at most 63 characters";
  }
  if (changes.address) {
    // Describes the node by its present MAC and address, so that the rig can tell the device that
    // moves from the others.
    const Device mover{DeviceKind::kArtNet, node.mac, node.address, std::nullopt};
    if (const auto refusal = rig.RefuseNewAddress(mover, *changes.address, changes.netmask)) {
      return *refusal;
    }
  }
  if (changes.netmask) {
    const Ipv4 m = *changes.netmask;
    if (m == 0 || ((~m + 1) & ~m) != 0) return "the netmask is not a run of ones then zeros";
  }
  if (changes.dhcp && *changes.dhcp && (changes.address || changes.netmask || changes.gateway)) {
    return "with DHCP on the node takes its address from the DHCP server: give no ip, "
           "netmask or gateway";
  }
  return std::nullopt;
}

// before_ is copied from node before after_ moves it away. Members are initialised in the order
// the class declares them, so before_ must stay declared ahead of after_.
ArtNetChanger::ArtNetChanger(ExchangeRunner& runner, ArtNetNode node, ArtNetChanges changes,
                             std::uint16_t nodePort, std::chrono::milliseconds timeout)
    : runner_(runner),
      before_(node),
      after_(std::move(node)),
      changes_(std::move(changes)),
      nodePort_(nodePort),
      timeout_(timeout) {}

// Accepts a poll reply only from this node's MAC and, when bindIndex is given, only for that bind,
// so another bind's reply cannot confirm a change. The other known binds are entered again under
// the reply's sender address, which keeps them beside the answering bind when the node has moved.
// after_ is replaced only after the loop, since the loop walks its binds.
bool ArtNetChanger::TakeReply(const Datagram& datagram, std::optional<std::uint8_t> bindIndex) {
  const auto reply = ParseStandardPollReply(datagram.bytes);
  if (!reply || reply->mac.value_or(Mac{}) != before_.mac) return false;
  // A reply without a BindIndex answers for the first bind: only that one can be named.
  const std::uint8_t index = BindIndexOf(*reply);
  if (bindIndex && index != *bindIndex) return false;
  for (const auto& [other, bind] : after_.binds) {
    if (other != index) table_.MergeAs(bind, datagram.senderAddress, other);
  }
  after_ = table_.MergeAs(*reply, datagram.senderAddress, index);
  return true;
}

bool ArtNetChanger::Answered(std::optional<std::size_t> exchange) const {
  return exchange && *exchange < answered_.size() && answered_[*exchange];
}

// Queues one ArtAddress and reserves its flag in answered_, false until the exchange is done. The
// callbacks hold `this`, so the changer must stay alive and in place until the runner has finished
// with them. They keep an index, not a reference, because answered_ grows with each further call.
std::size_t ArtNetChanger::QueueAddress(const ArtAddressContent& content, std::uint8_t bindIndex) {
  const std::size_t number = answered_.size();
  answered_.push_back(false);
  Exchange e;
  e.lane = FormatIpv4(before_.address);
  e.to = before_.address;
  e.port = nodePort_;
  e.datagram = BuildArtAddress(content);
  e.timeout = timeout_;
  e.takes = [this, bindIndex](const Datagram& d) { return TakeReply(d, bindIndex); };
  e.done = [this, number](bool answered) { answered_[number] = answered; };
  runner_.Queue(std::move(e));
  return number;
}

void ArtNetChanger::Start() {
  // Seeds the table with what is already known, so that the first reply updates a complete node
  // and does not describe one bind alone.
  for (const auto& [index, bind] : before_.binds) table_.MergeAs(bind, before_.address, index);
  // Names and port-addresses: one ArtAddress for each bind they touch.
  bool namesSent = !changes_.shortName && !changes_.longName;
  // Builds at most one ArtAddress for each bind and skips binds with nothing asked. Names travel
  // once, with the first bind in the map, even when none of its ports change.
  for (const auto& [bindIndex, bind] : before_.binds) {
    ArtAddressContent content;
    content.bindIndex = bindIndex;
    bool touched = false;
    for (std::size_t i = 0; i < before_.ports.size(); ++i) {
      const ArtNetNodePort& port = before_.ports[i];
      if (port.bindIndex != bindIndex) continue;
      // SwOut and SwIn each carry one side, the other left as it is.
      for (const bool input : {false, true}) {
        const auto asked = changes_.Asked(port, static_cast<int>(i + 1), input);
        if (!asked) continue;
        // Net and Sub-Net exist once in the packet, so each asked side overwrites them;
        // CheckArtNetChanges has made sure they agree. 0x123 splits into net 1, subNet 2 and
        // universe 3.
        content.net = static_cast<std::uint8_t>(*asked >> 8);
        content.subNet = static_cast<std::uint8_t>((*asked >> 4) & 0x0F);
        auto& slot = input ? content.swIn : content.swOut;
        // port.number picks the slot within this bind's packet, while i + 1 above counts ports
        // over all binds.
        slot[static_cast<std::size_t>(port.number - 1)] = static_cast<std::uint8_t>(*asked & 0x0F);
        touched = true;
      }
    }
    const bool carriesNames = !namesSent;
    if (carriesNames) {
      content.shortName = changes_.shortName.value_or("");
      content.longName = changes_.longName.value_or("");
      namesSent = touched = true;
    }
    if (!touched) continue;
    const std::size_t number = QueueAddress(content, bindIndex);
    bindExchange_[bindIndex] = number;
    if (carriesNames) namesExchange_ = number;
  }
  // A packet has room for one command, so every merge change needs its own ArtAddress and its own
  // entry in mergeExchange_. The command is the mode's base plus port.number - 1: number 3 gives
  // the base plus 2.
  for (const auto& [number, ltp] : changes_.ltp) {
    const ArtNetNodePort& port = before_.ports[static_cast<std::size_t>(number - 1)];
    ArtAddressContent content;
    content.bindIndex = port.bindIndex;
    content.command = static_cast<std::uint8_t>(
        (ltp ? artnet::kAcMergeLtp0 : artnet::kAcMergeHtp0) + port.number - 1);
    mergeExchange_[number] = QueueAddress(content, port.bindIndex);
  }
  if (changes_.indicator) {
    ArtAddressContent content;
    content.bindIndex = before_.binds.empty() ? 1 : before_.binds.begin()->first;
    content.command = *changes_.indicator == Indicator::kLocate ? artnet::kAcLedLocate
                      : *changes_.indicator == Indicator::kMute ? artnet::kAcLedMute
                                                                : artnet::kAcLedNormal;
    indicatorExchange_ = QueueAddress(content, content.bindIndex);
  }
  if (!changes_.ChangesIp()) return;
  // Only a new static address without a netmask needs the question first. With a netmask given,
  // the check has seen both; a reset or DHCP sends no address of ours.
  const bool judgedByItsNetmask =
      changes_.address && !changes_.netmask && !changes_.resetIp && !changes_.dhcp.value_or(false);
  if (judgedByItsNetmask) {
    QueueNetmaskQuery();
  } else {
    QueueIpProg();
  }
}

void ArtNetChanger::QueueNetmaskQuery() {
  Exchange e;
  e.lane = FormatIpv4(before_.address);
  e.to = before_.address;
  e.port = nodePort_;
  e.datagram = BuildArtIpProg(ArtIpProgContent{});  // no command bit: a question
  e.timeout = timeout_;
  // Shared by the two callbacks below, which run after this function has returned: `takes` fills
  // it and `done` reads it.
  auto netmask = std::make_shared<std::optional<Ipv4>>();
  e.takes = [netmask](const Datagram& d) {
    const auto reply = ParseArtIpProgReply(d.bytes);
    if (!reply) return false;
    *netmask = reply->netmask;
    return true;
  };
  // The ArtIpProg is queued from inside this callback, so the runner must accept new exchanges
  // there. On either refusal nothing is programmed, and ipRefusal_ carries the reason into the IP
  // rows of Results.
  e.done = [this, netmask](bool answered) {
    const Ipv4 address = *changes_.address;
    if (!answered || !netmask->has_value()) {
      ipRefusal_ = "not sent: the node did not say its netmask; give the netmask too";
      return;
    }
    if (!IsHostOfSubnet(address, **netmask)) {
      const bool network = (address & ~**netmask) == 0;
      ipRefusal_ = Format("not sent: %s is the %s address of %s/%d, the node's subnet",
                          FormatIpv4(address).c_str(), network ? "network" : "broadcast",
                          FormatIpv4(address & **netmask).c_str(), std::popcount(**netmask));
      return;
    }
    QueueIpProg();
  };
  runner_.Queue(std::move(e));
}

// Builds a single ArtIpProg. Reset outranks DHCP, and DHCP outranks static settings; the branches
// exclude each other, so a reset carries no address. In the static branch a command bit is set
// only for a value that is given, and the others travel as zero without their bit.
void ArtNetChanger::QueueIpProg() {
  ArtIpProgContent content;
  content.command = artnet::kIpProgEnable;
  if (changes_.resetIp) {
    content.command |= artnet::kIpProgReset;
  } else if (changes_.dhcp && *changes_.dhcp) {
    content.command |= artnet::kIpProgDhcp;
  } else {
    // ArtIpProg has no "DHCP off" bit: a node leaves DHCP when it is given a
    // static address, so DHCP off without a new address keeps the one it has.
    std::optional<Ipv4> address = changes_.address;
    // With dhcp false and nothing else, this sends the enable and address bits with the node's
    // present address.
    if (!address && changes_.dhcp && !*changes_.dhcp) address = before_.address;
    if (address) content.command |= artnet::kIpProgAddress;
    if (changes_.netmask) content.command |= artnet::kIpProgNetmask;
    if (changes_.gateway) content.command |= artnet::kIpProgGateway;
    content.address = address.value_or(0);
    content.netmask = changes_.netmask.value_or(0);
    content.gateway = changes_.gateway.value_or(0);
  }
  Exchange e;
  e.lane = FormatIpv4(before_.address);
  e.to = before_.address;
  e.port = nodePort_;
  e.datagram = BuildArtIpProg(content);
  // A node may answer from the address it was just given.
  if (changes_.address) e.answerFrom = {*changes_.address};
  e.timeout = timeout_;
  e.takes = [this](const Datagram& d) {
    const auto reply = ParseArtIpProgReply(d.bytes);
    if (!reply) return false;
    ipReply_ = *reply;
    return true;
  };
  // Dereferencing ipReply_ relies on `answered` being true only after `takes` has accepted a
  // reply. The poll goes to the address the node reported, which may differ from the one asked
  // for.
  e.done = [this](bool answered) {
    // Who answers at the address the node reported is believed by its MAC.
    if (answered) QueueReadBack(ipReply_->address);
  };
  runner_.Queue(std::move(e));
}

// Polls the node where it says it now is, while the lane stays the one named after its old
// address. A reported address that is not unicast gets no poll, so readBackAnswered_ stays false.
// Any bind's reply will do here, because the MAC alone identifies the node.
void ArtNetChanger::QueueReadBack(Ipv4 address) {
  if (!IsUnicast(address)) return;
  Exchange e;
  e.lane = FormatIpv4(before_.address);
  e.to = address;
  e.port = nodePort_;
  e.datagram = BuildArtPoll();  // to the node's address only
  e.timeout = timeout_;
  e.takes = [this](const Datagram& d) {
    if (!TakeReply(d, std::nullopt)) return false;
    readBackAnswered_ = true;
    return true;
  };
  runner_.Queue(std::move(e));
}

std::vector<FieldResult> ArtNetChanger::Results() const {
  std::vector<FieldResult> out;
  const std::string kNoAnswer = "no answer";
  // A field whose change went unanswered ends "no answer", never as asked.
  const auto add = [&](std::string field, std::string before, std::string asked, std::string after,
                       bool sent = true) {
    // Success is equality of text, so `asked` and `after` must come from the same formatter. Any
    // placeholder such as "-" or an added remark makes the field count as not confirmed.
    const bool ok = sent && after == asked;
    const bool answered = sent && after != kNoAnswer;
    out.push_back(FieldResult{std::move(field), std::move(before), std::move(asked),
                              std::move(after), ok, answered, sent});
  };
  // What a node that did not answer reports: nothing.
  const auto heard = [&](std::optional<std::size_t> exchange,
                         const std::string& value) -> std::string {
    return Answered(exchange) ? value : std::string(kNoAnswer);
  };
  const auto exchangeOf = [](const auto& map, auto key) -> std::optional<std::size_t> {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  };
  if (changes_.shortName) {
    add("short name", before_.shortName, *changes_.shortName,
        heard(namesExchange_, after_.shortName));
  }
  if (changes_.longName) {
    add("long name", before_.longName, *changes_.longName, heard(namesExchange_, after_.longName));
  }
  // The node's latest description may hold fewer ports than before; null then becomes "-" in the
  // rows below.
  const auto portAfter = [&](int number) -> const ArtNetNodePort* {
    const auto index = static_cast<std::size_t>(number - 1);
    return index < after_.ports.size() ? &after_.ports[index] : nullptr;
  };
  // All port-addresses of one bind went out in one packet, so these rows and the input rows look
  // up their exchange by bind. Merge rows look it up by port number.
  for (const auto& [number, address] : changes_.portAddresses) {
    const ArtNetNodePort& was = before_.ports[static_cast<std::size_t>(number - 1)];
    const ArtNetNodePort* now = portAfter(number);
    add(Format("port %d universe", number), UniverseText(was.portAddress), UniverseText(address),
        heard(exchangeOf(bindExchange_, was.bindIndex),
              now ? UniverseText(now->portAddress) : "-"));
  }
  for (const auto& [number, address] : changes_.inputAddresses) {
    const ArtNetNodePort& was = before_.ports[static_cast<std::size_t>(number - 1)];
    const ArtNetNodePort* now = portAfter(number);
    add(Format("port %d input universe", number), UniverseText(was.InputSide()),
        UniverseText(address),
        heard(exchangeOf(bindExchange_, was.bindIndex),
              now && now->Receives() ? UniverseText(now->InputSide()) : "-"));
  }
  for (const auto& [number, ltp] : changes_.ltp) {
    const ArtNetNodePort& was = before_.ports[static_cast<std::size_t>(number - 1)];
    const ArtNetNodePort* now = portAfter(number);
    add(Format("port %d merge", number), MergeText(was.ltp), MergeText(ltp),
        heard(exchangeOf(mergeExchange_, number), now ? MergeText(now->ltp) : "-"));
  }
  if (changes_.indicator) {
    add("indicator", IndicatorText(before_.IndicatorState()), IndicatorText(*changes_.indicator),
        heard(indicatorExchange_, IndicatorText(after_.IndicatorState())));
  }
  // A refusal stops the whole ArtIpProg: a gateway asked together with the refused address is also
  // reported as not sent, with the same reason.
  const bool ipSent = ipRefusal_.empty();
  const auto ipAfter = [&](auto read) -> std::string {
    if (!ipRefusal_.empty()) return ipRefusal_;
    return ipReply_ ? read(*ipReply_) : kNoAnswer;
  };
  if (changes_.address) {
    // Confirmed only when the node's MAC answers at the address it reported.
    const bool there = readBackAnswered_ && after_.address == *changes_.address;
    add("ip", FormatIpv4(before_.address), FormatIpv4(*changes_.address),
        there ? FormatIpv4(after_.address) : ipAfter([](const ArtIpProgReplyInfo& r) {
          return FormatIpv4(r.address) + " (no poll reply there)";
        }),
        ipSent);
  }
  if (changes_.netmask) {
    add("netmask", "-", FormatIpv4(*changes_.netmask),
        ipAfter([](const ArtIpProgReplyInfo& r) { return FormatIpv4(r.netmask); }), ipSent);
  }
  if (changes_.gateway) {
    add("gateway", "-", FormatIpv4(*changes_.gateway), ipAfter([](const ArtIpProgReplyInfo& r) {
          return r.gateway ? FormatIpv4(*r.gateway) : std::string("not reported");
        }),
        ipSent);
  }
  if (changes_.dhcp) {
    // Unlike netmask and gateway, the DHCP state can be known beforehand from the node's own
    // description; "-" stands for unknown.
    const auto dhcpBefore = before_.Dhcp();
    add("dhcp", dhcpBefore ? OnOff(*dhcpBefore) : "-", OnOff(*changes_.dhcp),
        ipAfter([](const ArtIpProgReplyInfo& r) {
          return r.dhcp ? OnOff(*r.dhcp) : std::string("not reported");
        }),
        ipSent);
  }
  // Bypasses `add`, as there is no asked value to compare with. `sent` keeps its default of true,
  // because a reset never goes through the netmask question and so cannot be refused there.
  if (changes_.resetIp) {
    // Only the node knows its factory settings: its reply to the reset confirms it.
    out.push_back(FieldResult{"ip settings", "-", "factory",
                              ipReply_ ? "reset, now " + FormatIpv4(ipReply_->address) : kNoAnswer,
                              ipReply_.has_value(), ipReply_.has_value()});
  }
  return out;
}

}  // namespace varnok::rig
