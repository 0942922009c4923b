/*
 * Builds and parses the DMX command and its reply, whose fourth byte is a sub-command that decides
 * the layout of the rest. Builders fill a small payload and hand it to BuildJobFrame, so payload
 * index n ends up at datagram byte n + 3. Commands that fail to parse come back with a reason,
 * while unusable replies all become monostate.
 */
#include "jobproto/dmx_frames.h"

#include "jobproto/job_frame.h"

namespace varnok {

namespace {

using dmx::kSetOutputsMarker;
using dmx::kSubDmxTest;
using dmx::kSubGetAutoPatch;
using dmx::kSubOutputs;
using dmx::kSubSetAutoPatch;

// Sizes of the whole datagrams.
constexpr std::size_t kGetAutoPatchSize = 4;
// Three header bytes, the sub-command, five settings bytes and two filler bytes: 3 + 1 + 5 + 2 =
// 11.
constexpr std::size_t kSetAutoPatchSize = 11;
constexpr std::size_t kTwoByteCommandSize = 6;  // sub-commands 3 and 4
constexpr std::size_t kAutoPatchReplySize = 13;
constexpr std::size_t kOutputsReplySize = 7;

// The five AutoPatch bytes: at 4-8 of sub-command 2, at 8-12 of sub-reply 1.
void PutSettings(std::uint8_t* p, const AutoPatchSettings& s) {
  p[0] = s.modes;
  p[1] = s.bufferSteps;
  p[2] = s.lowThreshold;
  p[3] = s.highThreshold;
  p[4] = s.flags;
}

AutoPatchSettings GetSettings(const std::uint8_t* p) {
  // The values are matched to members by position, so the declaration order in AutoPatchSettings
  // must stay the order PutSettings writes.
  return AutoPatchSettings{p[0], p[1], p[2], p[3], p[4]};
}

Bytes BuildTwoByteCommand(std::uint8_t subCommand, std::uint8_t byte4, std::uint8_t byte5) {
  const std::uint8_t payload[] = {subCommand, byte4, byte5};
  return BuildJobFrame(job::kDmxCommand, payload);
}

// An unknown sub-command needs only the four bytes that hold it, so ParseDmxCommand accepts it and
// leaves the other fields at their defaults.
std::size_t CommandSize(std::uint8_t subCommand) {
  switch (subCommand) {
    case kSubSetAutoPatch:
      return kSetAutoPatchSize;
    case kSubDmxTest:
    case kSubOutputs:
      return kTwoByteCommandSize;
    default:
      return kGetAutoPatchSize;
  }
}

}  // namespace

Bytes BuildGetAutoPatch() {
  const std::uint8_t payload[] = {kSubGetAutoPatch};
  return BuildJobFrame(job::kDmxCommand, payload);
}

Bytes BuildSetAutoPatch(const AutoPatchSettings& settings) {
  std::uint8_t payload[8] = {kSubSetAutoPatch};
  PutSettings(&payload[1], settings);
  payload[6] = 0xFF;  // bytes 9 and 10 are always FF
  payload[7] = 0xFF;
  return BuildJobFrame(job::kDmxCommand, payload);
}

Bytes BuildDmxTest(bool on) {
  const std::uint8_t value = on ? 0xFF : 0x00;
  return BuildTwoByteCommand(kSubDmxTest, value, value);
}

// Setting and asking share one sub-command, and byte 4 tells them apart: switching every output
// off sends 0F 00, which still differs from the request's 00 00.
Bytes BuildSetOutputs(std::uint8_t outputBits) {
  return BuildTwoByteCommand(kSubOutputs, kSetOutputsMarker, outputBits);
}

Bytes BuildOutputsRequest() { return BuildTwoByteCommand(kSubOutputs, 0x00, 0x00); }

Parsed<DmxCommandView> ParseDmxCommand(ByteView datagram) {
  // The first check guarantees that byte 3 exists; only then can the sub-command be read and its
  // own size demanded. A five-byte frame with sub-command 2 passes here but is rejected below,
  // because it needs 11.
  if (const auto why = JobFrameMismatch(datagram, job::kDmxCommand, kGetAutoPatchSize)) return *why;
  DmxCommandView view;
  view.subCommand = datagram[3];
  if (datagram.size() < CommandSize(view.subCommand)) {
    return TooShort(datagram.size(), CommandSize(view.subCommand));
  }
  if (view.subCommand == kSubSetAutoPatch) view.settings = GetSettings(&datagram[4]);
  if (view.subCommand == kSubDmxTest || view.subCommand == kSubOutputs) {
    view.byte4 = datagram[4];
    view.byte5 = datagram[5];
  }
  return view;
}

Bytes BuildAutoPatchReply(const AutoPatchReply& reply) {
  // The other elements start at zero, so payload 3 and 4, which are datagram bytes 6 and 7, go out
  // as 00.
  std::uint8_t payload[kAutoPatchReplySize - 3] = {kSubGetAutoPatch};
  payload[1] = reply.firmwareMinor;
  payload[2] = reply.firmwareMajor;
  // Bytes 6 and 7 carry nothing the tool reads.
  PutSettings(&payload[5], reply.settings);
  return BuildJobFrame(job::kDmxReply, payload);
}

Bytes BuildOutputsReply(const OutputsReply& reply) {
  const std::uint8_t payload[kOutputsReplySize - 3] = {kSubOutputs, reply.outputBits, reply.p,
                                                       reply.c};
  return BuildJobFrame(job::kDmxReply, payload);
}

DmxReply ParseDmxReply(ByteView datagram) {
  // The size test must stand first, as it keeps the reads of bytes 2 and 3 inside the datagram.
  if (datagram.size() < 4 || datagram[2] != job::kDmxReply) return std::monostate{};
  switch (datagram[3]) {
    case kSubGetAutoPatch:
      // A reply that is too short leaves the switch and ends as monostate, like an unknown
      // sub-reply.
      if (datagram.size() < kAutoPatchReplySize) break;
      return AutoPatchReply{datagram[4], datagram[5], GetSettings(&datagram[8])};
    case kSubOutputs:
      if (datagram.size() < kOutputsReplySize) break;
      return OutputsReply{datagram[4], datagram[5], datagram[6]};
    default:
      break;
  }
  return std::monostate{};
}

}  // namespace varnok
