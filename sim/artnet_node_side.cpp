// The simulated Art-Net 4 node: polls answered with one reply per
// bind, names, port-addresses, merge modes and the indicator by ArtAddress,
// IP settings by ArtIpProg, and RDM responders behind its output ports.
#include <algorithm>

#include "artnet/artnet_frames.h"
#include "artnet/rdm_packet.h"
#include "artnet/rdm_parameters.h"
#include "sim/sim_node.h"

namespace varnok::sim {

namespace {

// A table longer than this goes out as several ArtTodData blocks; SendTableOf does the splitting.
constexpr std::size_t kUidsPerBlock = 200;
// ESTA reserves 0x7FF0 to 0x7FFF for prototypes, so the node poses as no real manufacturer.
constexpr std::uint16_t kEstaPrototype = 0x7FF0;

// Packs the indicator into the top two bits: locate gives 0x40, mute 0x80 and normal 0xC0. A node
// in normal state with RDM therefore reports 0xC0 | 0x20 | 0x02 = 0xE2.
std::uint8_t Status1Of(const SimArtNetNode& node) {
  std::uint8_t indicator = 3;
  if (node.indicator == Indicator::kLocate) indicator = 1;
  if (node.indicator == Indicator::kMute) indicator = 2;
  const std::uint8_t rdm = node.rdm ? 0x02 : 0x00;                  // RDM capable
  return static_cast<std::uint8_t>((indicator << 6) | 0x20 | rdm);  // set by network
}

// Describes one bind as if it were a node of its own; the names, address and MAC are shared by the
// binds. The caller must make sure that node.artNet is set and bindIndex is in range, as both are
// used unchecked.
Bytes PollReplyOf(const SimNode& node, std::size_t bindIndex) {
  const SimArtNetNode& artNetNode = *node.artNet;
  const SimBind& bind = artNetNode.binds[bindIndex];
  ArtPollReplyContent c;
  // A claimed address replaces the real one in the reply only, and bindIp below copies it;
  // node.address stays as it is.
  c.address = artNetNode.claimedAddress.value_or(node.address);
  c.versionHigh = 2;
  c.versionLow = 0x14;
  c.netSwitch = bind.net;
  c.subSwitch = bind.subNet;
  c.oem = 0x0000;
  c.estaCode = kEstaPrototype;
  c.status1 = Status1Of(artNetNode);
  c.shortName = artNetNode.shortName;
  c.longName = artNetNode.longName;
  c.nodeReport = "#0001 [0001] ready";
  c.numPorts = static_cast<std::uint16_t>(bind.ports.size());
  c.portTypes = {};
  c.goodOutputA = {};
  for (std::size_t i = 0; i < bind.ports.size(); ++i) {
    const SimArtNetNodePort& port = bind.ports[i];
    // Bit 7 marks an output and bit 6 an input, so a port that does both reports 0xC0.
    c.portTypes[i] = port.output ? (port.alsoInput ? 0xC0 : 0x80) : 0x40;
    if (port.output) {
      c.swOut[i] = port.portSwitch;
      // An active LTP port reports 0x82 and an idle HTP port 0x00.
      c.goodOutputA[i] =
          static_cast<std::uint8_t>((port.idle ? 0x00 : 0x80) | (port.ltp ? 0x02 : 0x00));
      // The bit has the inverse sense: it is set when RDM is off on the port.
      c.goodOutputB[i] = port.rdmOff ? 0x80 : 0x00;
      // A port that works both ways has a second switch for its input side; a pure input keeps its
      // only switch in portSwitch.
      if (port.alsoInput) c.swIn[i] = port.inputSwitch;
    } else {
      c.swIn[i] = port.portSwitch;
    }
  }
  c.mac = node.mac;
  c.bindIp = c.address;
  // The wire counts binds from 1 while the vector counts from 0; BindOf undoes this step.
  c.bindIndex = static_cast<std::uint8_t>(bindIndex + 1);
  // Bit 0x02 follows the flag that HandleIpProg keeps, so the byte is 0x0C with a fixed address
  // and 0x0E under DHCP.
  c.status2 = static_cast<std::uint8_t>(0x08 | 0x04 | (artNetNode.dhcp ? 0x02 : 0x00));
  Bytes bytes = BuildArtPollReply(c);
  // The cut comes after the full build and drops the bind fields and status2 with the rest of the
  // tail. BindOf matches this by ignoring the index such a node is sent.
  if (artNetNode.unboundReplies) bytes.resize(artnet::kPollReplyStandardSize);  // up to the MAC
  return bytes;
}

// BindIndex 0 and 1 both name the root device; an older node reads no BindIndex.
SimBind* BindOf(SimArtNetNode& node, std::uint8_t bindIndex) {
  if (node.unboundReplies) bindIndex = 0;
  // Index 3 gives binds[2]. An index past the last bind, or a node with no binds, gives null.
  const std::size_t i = bindIndex == 0 ? 0 : bindIndex - 1u;
  return i < node.binds.size() ? &node.binds[i] : nullptr;
}

// Carries out the command byte of an ArtAddress on the bind it named. Indicator commands act on
// the whole node, merge commands on one port of the bind.
void ApplyCommand(SimArtNetNode& node, SimBind& bind, std::uint8_t command) {
  // The merge commands of the four ports are consecutive codes, so the distance from the first is
  // the port's index: kAcMergeLtp0 + 2 means ports[2]. Callers check the range first, which keeps
  // the subtraction from going negative; a port the bind lacks gives null.
  const auto port = [&](std::uint8_t base) -> SimArtNetNodePort* {
    const std::size_t i = static_cast<std::size_t>(command - base);
    return i < bind.ports.size() ? &bind.ports[i] : nullptr;
  };
  if (command == artnet::kAcLedLocate) node.indicator = Indicator::kLocate;
  if (command == artnet::kAcLedMute) node.indicator = Indicator::kMute;
  if (command == artnet::kAcLedNormal) node.indicator = Indicator::kNormal;
  if (command >= artnet::kAcMergeLtp0 && command < artnet::kAcMergeLtp0 + 4) {
    if (SimArtNetNodePort* p = port(artnet::kAcMergeLtp0)) p->ltp = true;
  }
  if (command >= artnet::kAcMergeHtp0 && command < artnet::kAcMergeHtp0 + 4) {
    if (SimArtNetNodePort* p = port(artnet::kAcMergeHtp0)) p->ltp = false;
  }
  // Cancel merge and clear output change nothing this node keeps.
}

// Changes only what the datagram marks for change, then answers with the poll reply of the
// addressed bind. A bind the node doesn't have counts as handled but gets no answer.
bool HandleAddress(SimNode& node, ByteView datagram, const ReplyFn& reply, std::string* why) {
  const auto address = ParseArtAddress(datagram);
  if (!address) return Refused(why, "ArtAddress", address);
  SimArtNetNode& artNetNode = *node.artNet;
  SimBind* bind = BindOf(artNetNode, address->bindIndex);
  if (bind == nullptr) return true;
  // An empty name means "leave as it is", so a name can't be cleared this way.
  if (!address->shortName.empty()) artNetNode.shortName = address->shortName;
  if (!address->longName.empty()) artNetNode.longName = address->longName;
  // A switch is written only when its program bit is set: 0x85 sets the value 5, while 0x05
  // changes nothing. 0xFF has that bit set too, so it needs its own test to be left out.
  const auto programmed = [](std::uint8_t value) {
    return (value & artnet::kProgram) != 0 && value != 0xFF;
  };
  // The masks strip the program bit and keep the widths of a 15-bit port-address: seven bits of
  // net, four of sub-net and, below, four per port.
  if (programmed(address->netSwitch)) bind->net = address->netSwitch & 0x7F;
  if (programmed(address->subSwitch)) bind->subNet = address->subSwitch & 0x0F;
  for (std::size_t i = 0; i < bind->ports.size(); ++i) {
    SimArtNetNodePort& port = bind->ports[i];
    // The main switch comes from the field for the port's direction. A port that is also an input
    // takes its second switch from swIn, independently of the first.
    const std::uint8_t value = port.output ? address->swOut[i] : address->swIn[i];
    if (programmed(value)) port.portSwitch = value & 0x0F;
    if (port.alsoInput && programmed(address->swIn[i])) port.inputSwitch = address->swIn[i] & 0x0F;
  }
  ApplyCommand(artNetNode, *bind, address->command);
  // The pointer difference turns the bind back into its index. The reply is built last so that it
  // shows the new names, switches and indicator.
  reply(PollReplyOf(node, static_cast<std::size_t>(bind - artNetNode.binds.data())));
  return true;
}

// Without the enable bit nothing changes and the reply simply reports the current settings. With
// it, DHCP takes precedence over reset, and reset over the single fields.
bool HandleIpProg(SimNode& node, ByteView datagram, const ReplyFn& reply, std::string* why) {
  const auto ipProg = ParseArtIpProg(datagram);
  if (!ipProg) return Refused(why, "ArtIpProg", ipProg);
  SimArtNetNode& artNetNode = *node.artNet;
  const std::uint8_t command = ipProg->command;
  if (command & artnet::kIpProgEnable) {
    if (command & artnet::kIpProgDhcp) {
      artNetNode.dhcp = true;  // no DHCP server here: the address stays
    } else if (command & artnet::kIpProgReset) {
      artNetNode.dhcp = false;
      node.address = artNetNode.factoryAddress;
      node.netmask = 0xFF000000u;
      node.gateway = 0;
    } else {
      // Asking for any of the three fields turns DHCP off, even if the value sent is zero and is
      // then skipped below.
      if (command & (artnet::kIpProgAddress | artnet::kIpProgNetmask | artnet::kIpProgGateway)) {
        artNetNode.dhcp = false;
      }
      // Zero is no usable address or netmask, so the old one stays. A zero gateway is accepted
      // below, since it stands for none.
      if ((command & artnet::kIpProgAddress) && ipProg->address != 0)
        node.address = ipProg->address;
      if ((command & artnet::kIpProgNetmask) && ipProg->netmask != 0)
        node.netmask = ipProg->netmask;
      if (command & artnet::kIpProgGateway) node.gateway = ipProg->gateway;
    }
  }
  // Reports the state after the changes, so the sender can see which of its values were taken.
  reply(BuildArtIpProgReply(
      ArtIpProgReplyInfo{node.address, node.netmask, kArtNetPort, artNetNode.dhcp, node.gateway}));
  return true;
}

// Every output port with this port-address that passes RDM, with its bind and number.
template <typename Visit>
void ForEachRdmOutput(SimArtNetNode& node, std::uint16_t portAddress, const Visit& visit) {
  // With RDM off for the node no port is visited, so table and RDM requests are accepted but get
  // no reply.
  if (!node.rdm) return;
  for (std::size_t b = 0; b < node.binds.size(); ++b) {
    SimBind& bind = node.binds[b];
    for (std::size_t p = 0; p < bind.ports.size(); ++p) {
      SimArtNetNodePort& port = bind.ports[p];
      // Several ports, even on different binds, may share a port-address; visit then runs for
      // each, and one request can bring several replies. Net 1, sub-net 2 and switch 3 match
      // 0x0123.
      if (port.output && !port.rdmOff && !port.idle &&
          PortAddress(bind.net, bind.subNet, port.portSwitch) == portAddress) {
        visit(b, p, port);
      }
    }
  }
}

// Sends the device table of each matching port, split into blocks. The table is collected afresh
// on each call, so it reflects the devices the port has now.
void SendTableOf(SimNode& node, std::uint16_t portAddress, const ReplyFn& reply) {
  ForEachRdmOutput(*node.artNet, portAddress,
                   [&](std::size_t b, std::size_t p, const SimArtNetNodePort& port) {
                     std::vector<Uid> uids;
                     for (const SimRdmDevice& device : port.devices) uids.push_back(device.uid);
                     // Extras are UIDs listed in the table without needing a device behind them;
                     // HandleRdm looks only at port.devices and so never answers for an extra
                     // alone.
                     uids.insert(uids.end(), port.tableExtras.begin(), port.tableExtras.end());
                     const std::size_t total = uids.size();
                     std::size_t block = 0;
                     // One block even for no devices: the table is then empty.
                     do {
                       ArtTodDataContent c;
                       c.port = static_cast<std::uint8_t>(p + 1);
                       c.bindIndex = static_cast<std::uint8_t>(b + 1);
                       c.portAddress = portAddress;
                       // The total covers the whole table and is the same in each block, so a
                       // receiver can tell when it has everything.
                       c.uidTotal = static_cast<std::uint16_t>(total);
                       c.blockCount = static_cast<std::uint8_t>(block);
                       // With 450 UIDs, blocks 0, 1 and 2 carry 200, 200 and 50. Exactly 200 end
                       // after one block, because 1 * 200 < 200 is false.
                       for (std::size_t i = block * kUidsPerBlock;
                            i < std::min(total, (block + 1) * kUidsPerBlock); ++i) {
                         c.uids.push_back(uids[i]);
                       }
                       reply(BuildArtTodData(c));
                       ++block;
                     } while (block * kUidsPerBlock < total);
                   });
}

bool HandleTodRequest(SimNode& node, ByteView datagram, const ReplyFn& reply, std::string* why) {
  const auto request = ParseArtTodRequest(datagram);
  if (!request) return Refused(why, "ArtTodRequest", request);
  // An address that no RDM output matches adds no reply, and the request still counts as handled.
  for (const std::uint16_t portAddress : request->portAddresses) {
    SendTableOf(node, portAddress, reply);
  }
  return true;
}

bool HandleTodControl(SimNode& node, ByteView datagram, const ReplyFn& reply, std::string* why) {
  const auto control = ParseArtTodControl(datagram);
  if (!control) return Refused(why, "ArtTodControl", control);
  // A flush rediscovers the devices and sends the new table.
  if (control->command == artnet::kAtcFlush) SendTableOf(node, control->portAddress, reply);
  return true;
}

constexpr std::uint16_t kNackWriteProtect = 0x0004;

// A device with no personality list counts as having one, so its device info and personality
// answers agree, and a SET to personality 1 is accepted.
unsigned PersonalityCount(const SimRdmDevice& device) {
  return device.personalities.empty() ? 1u : static_cast<unsigned>(device.personalities.size());
}

// What a patch reads beside the parameters every device answers.
bool IsOptional(std::uint16_t pid) {
  // Answer refuses these as unknown when the device has no optional parameters. Keep the list in
  // step with SupportedParameters, or a device would advertise what it then refuses.
  switch (pid) {
    case rdm::kPidManufacturerLabel:
    case rdm::kPidDeviceModelDescription:
    case rdm::kPidDmxPersonality:
    case rdm::kPidDmxPersonalityDescription:
    case rdm::kPidSensorDefinition:
    case rdm::kPidSensorValue:
    case rdm::kPidDeviceHours:
    case rdm::kPidLampHours:
      return true;
    default:
      return false;
  }
}

// Lists only what goes beyond the set RDM requires of a responder; device info, start address and
// identify are answered without being listed.
std::vector<std::uint16_t> SupportedParameters(const SimRdmDevice& device) {
  std::vector<std::uint16_t> out = {rdm::kPidDeviceLabel};
  if (!device.optionalParameters) return out;
  out.insert(out.end(), {rdm::kPidManufacturerLabel, rdm::kPidDeviceModelDescription,
                         rdm::kPidDmxPersonality, rdm::kPidDmxPersonalityDescription});
  // Sensor and hours parameters appear only if the device has the data behind them.
  if (!device.sensors.empty()) {
    out.insert(out.end(), {rdm::kPidSensorDefinition, rdm::kPidSensorValue});
  }
  if (device.deviceHours) out.push_back(rdm::kPidDeviceHours);
  if (device.lampHours) out.push_back(rdm::kPidLampHours);
  return out;
}

// The answer of one device; a NACK for what it does not know.
RdmPacket Answer(SimRdmDevice& device, const RdmPacket& request) {
  // The response starts as an ACK with source and destination swapped and the transaction number
  // kept, so the controller can match it to its request. The cases below then add data or turn it
  // into a NACK.
  RdmPacket response;
  response.destination = request.source;
  response.source = device.uid;
  response.transaction = request.transaction;
  response.portOrResponse = rdm::kAck;
  response.subDevice = request.subDevice;
  response.parameterId = request.parameterId;
  const bool get = request.commandClass == rdm::kGetCommand;
  const bool set = request.commandClass == rdm::kSetCommand;
  response.commandClass = get ? rdm::kGetCommandResponse : rdm::kSetCommandResponse;
  const ByteView data = request.parameterData;
  // Replaces the ACK and any data with the two-byte reason, high byte first: write protect goes
  // out as 00 04.
  const auto nack = [&](std::uint16_t reason) {
    response.portOrResponse = rdm::kNackReason;
    response.parameterData = {static_cast<std::uint8_t>(reason >> 8),
                              static_cast<std::uint8_t>(reason)};
    return response;
  };
  if (!get && !set) return nack(rdm::kNackUnsupportedCommandClass);
  // This comes before the parameter is looked at, so a locked device answers any SET this way,
  // even one for a parameter it doesn't know.
  if (set && device.writeProtected) return nack(kNackWriteProtect);
  if (!device.optionalParameters && IsOptional(request.parameterId)) {
    return nack(rdm::kNackUnknownPid);
  }
  // For read-only parameters. The argument is built before the GET check runs, so cases that index
  // by request data must check the command and the data themselves first.
  const auto getOnly = [&](Bytes answer) {
    if (!get) return nack(rdm::kNackUnsupportedCommandClass);
    response.parameterData = std::move(answer);
    return response;
  };
  switch (request.parameterId) {
    case rdm::kPidSupportedParameters:
      return getOnly(BuildSupportedParameters(SupportedParameters(device)));
    case rdm::kPidManufacturerLabel:
      return getOnly(Bytes(device.manufacturerLabel.begin(), device.manufacturerLabel.end()));
    case rdm::kPidDeviceModelDescription:
      return getOnly(Bytes(device.modelDescription.begin(), device.modelDescription.end()));
    case rdm::kPidDmxPersonality:
      if (get) {
        response.parameterData = BuildPersonalityState(
            {device.personality, static_cast<std::uint8_t>(PersonalityCount(device))});
        return response;
      }
      if (data.size() != 1) return nack(rdm::kNackFormatError);
      // Personalities count from 1: a device with three accepts 1 to 3 and refuses 0 and 4.
      if (data[0] < 1 || data[0] > PersonalityCount(device)) {
        return nack(rdm::kNackDataOutOfRange);
      }
      device.personality = data[0];
      // The footprint belongs to the personality, so both change together. Without a list there is
      // nothing to look up and the footprint stays.
      if (!device.personalities.empty()) {
        device.footprint = device.personalities[device.personality - 1].footprint;
      }
      return response;
    case rdm::kPidDmxPersonalityDescription: {
      if (!get) return nack(rdm::kNackUnsupportedCommandClass);
      if (data.size() != 1) return nack(rdm::kNackFormatError);
      // Tests the list itself and not PersonalityCount, which reports 1 for an empty list; the
      // index below would then run past the end.
      if (data[0] < 1 || data[0] > device.personalities.size()) {
        return nack(rdm::kNackDataOutOfRange);
      }
      const SimPersonality& p = device.personalities[data[0] - 1];
      return getOnly(BuildPersonalityDescription({data[0], p.footprint, p.description}));
    }
    case rdm::kPidSensorDefinition:
    case rdm::kPidSensorValue: {
      if (!get) return nack(rdm::kNackUnsupportedCommandClass);
      if (data.size() != 1) return nack(rdm::kNackFormatError);
      // Sensors count from 0, unlike personalities: with two sensors, 0 and 1 are valid.
      if (data[0] >= device.sensors.size()) return nack(rdm::kNackDataOutOfRange);
      const SimSensor& sensor = device.sensors[data[0]];
      if (request.parameterId == rdm::kPidSensorValue) {
        return getOnly(
            BuildSensorValue({data[0], sensor.present, sensor.lowest, sensor.highest, 0}));
      }
      RdmSensorDefinition definition;
      definition.number = data[0];
      definition.type = sensor.type;
      definition.unit = sensor.unit;
      // The ranges are the same for every simulated sensor; only type, unit and description come
      // from the sensor.
      definition.rangeMinimum = -40;
      definition.rangeMaximum = 120;
      definition.normalMinimum = 0;
      definition.normalMaximum = 80;
      definition.recordsLowestHighest = true;
      definition.description = sensor.description;
      return getOnly(BuildSensorDefinition(definition));
    }
    case rdm::kPidDeviceHours:
    case rdm::kPidLampHours: {
      const auto& hours =
          request.parameterId == rdm::kPidDeviceHours ? device.deviceHours : device.lampHours;
      // A counter the device lacks is an unknown parameter, in line with its absence from
      // SupportedParameters.
      if (!hours) return nack(rdm::kNackUnknownPid);
      return getOnly(BuildHours(*hours));
    }
    case rdm::kPidQueuedMessage:
      if (!get) return nack(rdm::kNackUnsupportedCommandClass);
      if (data.size() != 1) return nack(rdm::kNackFormatError);
      if (device.queued.empty()) {
        response.parameterId = rdm::kPidStatusMessages;  // nothing queued, no status
        return response;
      }
      // The kept answer goes out under its own class and parameter, so a GET of the queue can
      // return the response to an earlier SET. It is removed at once and so delivered only once.
      response.commandClass = device.queued.front().commandClass;
      response.parameterId = device.queued.front().parameterId;
      response.parameterData = device.queued.front().data;
      device.queued.pop_front();
      return response;
    case rdm::kPidDeviceInfo: {
      if (!get) return nack(rdm::kNackUnsupportedCommandClass);
      RdmDeviceInfo info;
      info.modelId = device.modelId;
      info.productCategory = device.productCategory;
      info.softwareVersionId = 0x00010000;
      info.footprint = device.footprint;
      info.personality = device.personality;
      info.personalityCount = static_cast<std::uint8_t>(PersonalityCount(device));
      // A device without a footprint has no start address.
      info.startAddress = device.footprint == 0 ? 0xFFFF : device.startAddress;
      info.subDeviceCount = device.subDevices;
      info.sensorCount = static_cast<std::uint8_t>(device.sensors.size());
      response.parameterData = BuildDeviceInfo(info);
      return response;
    }
    case rdm::kPidDeviceLabel:
      // A SET replaces the whole label, an empty one clears it, and its ACK carries no data.
      if (get) {
        response.parameterData.assign(device.label.begin(), device.label.end());
      } else if (data.size() > rdm::kMaxLabel) {
        return nack(rdm::kNackFormatError);
      } else {
        device.label.assign(data.begin(), data.end());
      }
      return response;
    case rdm::kPidSoftwareVersionLabel:
      if (!get) return nack(rdm::kNackUnsupportedCommandClass);
      response.parameterData.assign(device.softwareVersion.begin(), device.softwareVersion.end());
      return response;
    case rdm::kPidDmxStartAddress:
      // A device without a footprint has no start address.
      if (device.footprint == 0) return nack(rdm::kNackUnknownPid);
      if (get) {
        response.parameterData = {static_cast<std::uint8_t>(device.startAddress >> 8),
                                  static_cast<std::uint8_t>(device.startAddress)};
        return response;
      }
      if (data.size() != 2) return nack(rdm::kNackFormatError);
      // The whole footprint must fit the 512 channels.
      if (const unsigned a = get_be16(data.data()); a >= 1 && a + device.footprint - 1 <= 512) {
        // A footprint of 16 allows start addresses up to 497, since 497 + 16 - 1 = 512; 498 and 0
        // are refused.
        device.startAddress = static_cast<std::uint16_t>(a);
        return response;
      }
      return nack(rdm::kNackDataOutOfRange);
    case rdm::kPidIdentifyDevice:
      if (get) {
        // Both branches are spelled as bytes because a plain 1 : 0 would be an int, which a braced
        // list of bytes rejects as narrowing.
        response.parameterData = {device.identifying ? std::uint8_t{1} : std::uint8_t{0}};
        return response;
      }
      if (data.size() != 1) return nack(rdm::kNackFormatError);
      if (data[0] > 1) return nack(rdm::kNackDataOutOfRange);
      device.identifying = data[0] == 1;
      return response;
    default:
      return nack(rdm::kNackUnknownPid);
  }
}

// Unwraps the RDM packet and hands it to the devices with the destination UID on the matching
// ports. If there is none, no reply is sent, yet the datagram counts as handled.
bool HandleRdm(SimNode& node, ByteView datagram, const ReplyFn& reply, std::string* why) {
  const auto artRdm = ParseStandardArtRdm(datagram);
  if (!artRdm) return Refused(why, "ArtRdm", artRdm);
  const auto request = ParseRdmPacket(artRdm->rdmPacket);
  if (!request) return Refused(why, "RDM packet", request);  // a responder drops it
  ForEachRdmOutput(
      *node.artNet, artRdm->portAddress, [&](std::size_t, std::size_t, SimArtNetNodePort& port) {
        for (SimRdmDevice& device : port.devices) {
          if (device.uid != request->destination) continue;
          // A SET takes effect here, before the ACK may be swapped for a timer below. A NACK is
          // never held back.
          RdmPacket answer = Answer(device, *request);
          // A device with an ACK_TIMER takes the SET now and keeps its ACK for later.
          if (device.ackTimerTenths > 0 && request->commandClass == rdm::kSetCommand &&
              answer.portOrResponse == rdm::kAck) {
            // The real ACK moves into the queue, where a later GET of the queued message finds it.
            // This must happen before the parameter data is overwritten with the delay: 25 tenths,
            // or 2.5 seconds, goes out as 00 19.
            device.queued.push_back(
                {answer.commandClass, answer.parameterId, std::move(answer.parameterData)});
            answer.portOrResponse = rdm::kAckTimer;
            answer.parameterData = {static_cast<std::uint8_t>(device.ackTimerTenths >> 8),
                                    static_cast<std::uint8_t>(device.ackTimerTenths)};
          }
          // Counted after the queue has changed, so it includes an ACK just put there and leaves
          // out one just fetched. The cap matters because 300 would otherwise wrap to 44.
          answer.messageCount =
              static_cast<std::uint8_t>(std::min<std::size_t>(device.queued.size(), 255));
          reply(BuildStandardArtRdm(artRdm->portAddress, BuildRdmPacket(answer)));
        }
      });
  return true;
}

}  // namespace

// Dispatches a datagram by its opcode. False means it isn't for this side: no Art-Net opcode, no
// Art-Net part in the node, or an opcode not listed here. The check of node.artNet is what lets
// the handlers dereference it freely.
bool HandleArtNetNodeSide(SimNode& node, ByteView datagram, const ReplyFn& reply,
                          std::string* why) {
  const auto opCode = ArtNetOpCode(datagram);
  if (!opCode || !node.artNet) return false;
  switch (*opCode) {
    case artnet::kOpPoll:
      // A controller learns of the binds only through these separate replies; a node with no binds
      // stays silent.
      for (std::size_t b = 0; b < node.artNet->binds.size(); ++b) reply(PollReplyOf(node, b));
      return true;
    case artnet::kOpAddress:
      return HandleAddress(node, datagram, reply, why);
    case artnet::kOpIpProg:
      return HandleIpProg(node, datagram, reply, why);
    case artnet::kOpTodRequest:
      return HandleTodRequest(node, datagram, reply, why);
    case artnet::kOpTodControl:
      return HandleTodControl(node, datagram, reply, why);
    case artnet::kOpRdm:
      return HandleRdm(node, datagram, reply, why);
    default:
      return false;
  }
}

}  // namespace varnok::sim
