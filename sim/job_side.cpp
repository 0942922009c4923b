// The node's answers to job frames: discovery, network settings, AutoPatch,
// DMX test and outputs. Bootloader commands (0xD4) belong to the boot side.
#include <algorithm>

#include "artnet/artnet_frames.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"
#include "jobproto/job_frame.h"
#include "sim/sim_node.h"

namespace varnok::sim {

namespace {

Bytes StatusOk() { return BuildJobFrame(job::kStatusOk, {}); }
Bytes StatusError() { return BuildJobFrame(job::kStatusError, {}); }

// A command naming a node by MAC is for this node, or for all with FF*6.
bool NamesNode(const SimNode& node, const Mac& mac) { return mac == node.mac || mac == kEveryNode; }

SettingsReply CurrentSettings(const SimNode& node) {
  SettingsReply reply;
  reply.flashFlags = node.flashFlags;
  reply.mac = node.mac;
  reply.netmask = node.netmask;
  reply.broadcast = node.broadcast;
  reply.anPort = node.anPort;
  reply.server = node.server;
  reply.gateway = node.gateway;
  return reply;
}

AutoPatchSettings CurrentAutoPatch(const SimNode& node) {
  return AutoPatchSettings{node.modes, node.bufferSteps, node.lowThreshold, node.highThreshold,
                           node.flags};
}

void ApplyAutoPatch(SimNode& node, const AutoPatchSettings& settings) {
  node.modes = settings.modes;
  node.bufferSteps = settings.bufferSteps;
  node.lowThreshold = settings.lowThreshold;
  node.highThreshold = settings.highThreshold;
  node.flags = settings.flags;
}

void HandleAddressedByMac(SimNode& node, const std::optional<AddressedByMac>& command,
                          Ipv4 SimNode::*field, const ReplyFn& reply) {
  // A frame too short to name a node is no node's to answer.
  if (!command) return;
  if (!NamesNode(node, command->mac)) return;  // another node's command: no answer
  node.*field = command->address;
  reply(StatusOk());
}

void HandleAddressCommand(SimNode& node, ByteView datagram, std::uint8_t code, Ipv4 SimNode::*field,
                          const ReplyFn& reply) {
  const auto address = ParseAddressCommand(datagram, code);
  if (!address) {
    reply(StatusError());
    return;
  }
  node.*field = *address;
  reply(StatusOk());
}

void HandleDmxCommand(SimNode& node, ByteView datagram, const ReplyFn& reply) {
  const auto command = ParseDmxCommand(datagram);
  if (!command) {
    reply(StatusError());
    return;
  }
  switch (command->subCommand) {
    case dmx::kSubGetAutoPatch:
      reply(BuildAutoPatchReply({node.firmwareMinor, node.firmwareMajor, CurrentAutoPatch(node)}));
      return;
    case dmx::kSubSetAutoPatch:
      ApplyAutoPatch(node, command->settings);
      node.autoPatcherStarted = true;
      reply(StatusOk());
      return;
    case dmx::kSubDmxTest:
      node.dmxTestOn = command->byte4 != 0;
      reply(StatusOk());
      return;
    case dmx::kSubOutputs:
      // Byte 4 0x0F sets the outputs; anything else only asks for them.
      if (command->byte4 == dmx::kSetOutputsMarker) {
        // Some firmware drops a change it does not take, without a word.
        if (node.outputsSetIgnored) return;
        node.outputBits = command->byte5 & 0x0F;
        // Some firmware acknowledges the change without saying the outputs.
        if (node.outputsSetWithPlainOk) {
          reply(StatusOk());
          return;
        }
      }
      reply(BuildOutputsReply({node.outputBits, node.outputsP, node.outputsC}));
      return;
    default:
      reply(StatusError());
      return;
  }
}

}  // namespace

bool HandleJobSide(SimNode& node, ByteView datagram, bool /*broadcast*/, const ReplyFn& reply) {
  if (IsArtNet(datagram)) return false;
  const auto frame = ParseJobFrame(datagram);
  if (!frame) return false;
  // Every datagram that reaches a node was broadcast or sent to its address,
  // so each request below is one this node answers.
  switch (frame->code) {
    case job::kDiscoverRequest:
      reply(BuildDiscoverReply({node.mac, node.address}));
      return true;
    case job::kSettingsRequest:
      reply(BuildSettingsReply(CurrentSettings(node), node.shortSettingsReply));
      return true;
    case job::kSetIpAddress:
      HandleAddressedByMac(node, ParseSetIpAddress(datagram), &SimNode::address, reply);
      return true;
    case job::kSetNetmask:
      HandleAddressedByMac(node, ParseSetNetmask(datagram), &SimNode::netmask, reply);
      return true;
    case job::kSetBroadcast:
      HandleAddressCommand(node, datagram, frame->code, &SimNode::broadcast, reply);
      return true;
    case job::kSetServerAddress:
      HandleAddressCommand(node, datagram, frame->code, &SimNode::server, reply);
      return true;
    case job::kSetGatewayAddress:
      HandleAddressCommand(node, datagram, frame->code, &SimNode::gateway, reply);
      return true;
    case job::kDmxCommand:
      HandleDmxCommand(node, datagram, reply);
      return true;
    default:
      return false;  // bootloader commands, replies of other nodes, the stop frame
  }
}

}  // namespace varnok::sim
