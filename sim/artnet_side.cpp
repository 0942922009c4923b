// The simulated node's Art-Net side: polls, programming of the universe and
// the port, DMX levels and the RDM clock parameter.
#include <algorithm>

#include "artnet/artnet_frames.h"
#include "artnet/rdm_clock.h"
#include "sim/sim_node.h"

namespace varnok::sim {

namespace {

constexpr std::uint8_t kProgram = 0x80;  // bit 7 of a switch: take its value
constexpr Uid kBroadcastUid = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// What GET answers before any SET: 12:00:00 on Saturday 1 January 2000.
constexpr std::array<std::uint8_t, 8> kUnsetClock = {0x01, 0x00, 0x00, 0x12,
                                                     0x01, 0x01, 0x06, 0x00};

Bytes PollReplyOf(const SimNode& node) {
  ArtPollReplyContent content;
  content.address = node.address;
  content.port = node.anPort;
  content.versionHigh = node.versionHigh;
  content.versionLow = node.versionLow;
  content.netSwitch = static_cast<std::uint8_t>((node.universe >> 8) & 0x7F);
  content.subSwitch = static_cast<std::uint8_t>((node.universe >> 4) & 0x0F);
  content.swIn[0] = content.swOut[0] = static_cast<std::uint8_t>(node.universe & 0x0F);
  content.shortName = "Zoridu";
  content.longName = node.longName;
  content.mac = node.mac;
  return BuildArtPollReply(content);
}

bool HandlePoll(const SimNode& node, const ReplyFn& reply) {
  reply(PollReplyOf(node));
  reply(BuildArtTodData(node.universe, node.rdmUid));
  return true;
}

bool HandleAddress(SimNode& node, ByteView datagram, const ReplyFn& reply, std::string* why) {
  const auto address = ParseArtAddress(datagram);
  if (!address) return Refused(why, "ArtAddress", address);
  unsigned universe = node.universe;
  if (address->netSwitch & kProgram) {
    universe = (universe & 0x00FFu) | ((address->netSwitch & 0x7Fu) << 8);
  }
  if (address->subSwitch & kProgram) {
    universe = (universe & 0xFF0Fu) | ((address->subSwitch & 0x0Fu) << 4);
  }
  if (address->swOut[0] & kProgram) universe = (universe & 0xFFF0u) | (address->swOut[0] & 0x0Fu);
  node.universe = static_cast<std::uint16_t>(universe);
  reply(PollReplyOf(node));
  return true;
}

bool HandleIpProg(SimNode& node, ByteView datagram, const ReplyFn& reply, std::string* why) {
  const auto ipProg = ParseArtIpProg(datagram);
  if (!ipProg) return Refused(why, "ArtIpProg", ipProg);
  constexpr std::uint8_t kEnableProgramming = 0x80, kProgramPort = 0x01;
  // Port 0 cannot be listened on; the node keeps its port then.
  if ((ipProg->command & kEnableProgramming) && (ipProg->command & kProgramPort) &&
      ipProg->port != 0) {
    // The node must now listen on this port too: the simulator core owns the
    // sockets and is the one to follow anPort.
    node.anPort = ipProg->port;
  }
  // Without the programming bits this is an enquiry: the node still answers.
  reply(BuildArtIpProgReply(node.address, node.netmask, node.anPort));
  return true;
}

bool HandleDmx(SimNode& node, ByteView datagram, std::string* why) {
  const auto dmx = ParseArtDmx(datagram);
  if (!dmx) return Refused(why, "ArtDmx", dmx);
  // Net travels in all eight bits; a universe with bit 15 set matches no node.
  if (dmx->universe == node.universe) {
    const std::size_t n = std::min(dmx->channels.size(), node.dmxLevels.size());
    std::copy_n(dmx->channels.begin(), n, node.dmxLevels.begin());
  }
  return true;
}

bool HandleRdm(SimNode& node, ByteView datagram, const ReplyFn& reply, std::string* why) {
  const auto request = ParseArtRdm(datagram);
  if (!request) return Refused(why, "ArtRdm", request);
  // A responder drops packets whose checksum fails, and those for others.
  const bool broadcastUid = request->destination == kBroadcastUid;
  if (!request->checksumValid || (request->destination != node.rdmUid && !broadcastUid) ||
      request->parameterId != rdm::kClockPid) {
    return true;
  }
  RdmRequest response;
  response.destination = request->source;
  response.source = node.rdmUid;
  response.universeLow = static_cast<std::uint8_t>(node.universe);
  response.subDevice = request->subDevice;
  response.parameterId = rdm::kClockPid;
  if (request->commandClass == rdm::kSetCommand && request->parameterData.size() == 8) {
    std::copy_n(request->parameterData.begin(), 8, node.clockData.begin());
    node.clockSet = true;
    response.commandClass = rdm::kSetCommandResponse;
  } else if (request->commandClass == rdm::kGetCommand) {
    const auto& clock = node.clockSet ? node.clockData : kUnsetClock;
    response.commandClass = rdm::kGetCommandResponse;
    response.parameterData.assign(clock.begin(), clock.end());
  } else {
    return true;
  }
  // As in RDM, a request to every device is carried out but not answered.
  if (!broadcastUid) reply(BuildArtRdm(response));
  return true;
}

}  // namespace

bool HandleArtNetSide(SimNode& node, ByteView datagram, bool /*broadcast*/, const ReplyFn& reply,
                      std::string* why) {
  const auto opCode = ArtNetOpCode(datagram);
  if (!opCode) return false;
  switch (*opCode) {
    case artnet::kOpPoll:
      return HandlePoll(node, reply);
    case artnet::kOpAddress:
      return HandleAddress(node, datagram, reply, why);
    case artnet::kOpIpProg:
      return HandleIpProg(node, datagram, reply, why);
    case artnet::kOpDmx:
      return HandleDmx(node, datagram, why);
    case artnet::kOpRdm:
      return HandleRdm(node, datagram, reply, why);
    default:
      return false;
  }
}

}  // namespace varnok::sim
