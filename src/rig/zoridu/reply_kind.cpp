/*
 * Sorts a datagram into one reply kind, or none. Art-Net is tested first and such a datagram is
 * never tried as a job frame; for the rest, the job frame's code picks the parser that must accept
 * it. The parsed contents are dropped, so a caller that needs the values parses again.
 */
#include "rig/zoridu/reply_kind.h"

#include <variant>

#include "artnet/artnet_frames.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"
#include "jobproto/job_frame.h"

namespace varnok::rig {

namespace {

std::optional<ReplyKind> ClassifyArtNet(ByteView datagram) {
  const auto opCode = ArtNetOpCode(datagram);
  if (!opCode) return std::nullopt;
  // A known op code is not enough: when its parser refuses the datagram, the case breaks to the
  // empty result below.
  switch (*opCode) {
    case artnet::kOpPollReply:
      if (ParseArtPollReply(datagram)) return ReplyKind::kArtPollReply;
      break;
    case artnet::kOpTodData:
      if (ParseArtTodData(datagram)) return ReplyKind::kArtTodData;
      break;
    case artnet::kOpIpProgReply:
      if (ParseArtIpProgReply(datagram)) return ReplyKind::kArtIpProgReply;
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ReplyKind> ClassifyReply(ByteView datagram) {
  if (IsArtNet(datagram)) return ClassifyArtNet(datagram);
  const auto frame = ParseJobFrame(datagram);
  if (!frame) return std::nullopt;
  switch (frame->code) {
    // The two status codes are accepted on the frame alone, with no further parser.
    case job::kStatusOk:
      return ReplyKind::kStatusOk;
    case job::kStatusError:
      return ReplyKind::kStatusError;
    case job::kDiscoverReply:
      if (ParseDiscoverReply(datagram)) return ReplyKind::kDiscoverReply;
      break;
    case job::kSettingsReply:
      if (ParseSettingsReply(datagram)) return ReplyKind::kSettingsReply;
      break;
    case job::kDmxReply: {
      // One code covers several layouts, so the alternative the parser returns decides; one that
      // is neither of these two gives no kind.
      const DmxReply reply = ParseDmxReply(datagram);
      if (std::holds_alternative<AutoPatchReply>(reply)) return ReplyKind::kAutoPatchReply;
      if (std::holds_alternative<OutputsReply>(reply)) return ReplyKind::kOutputsReply;
      break;
    }
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace varnok::rig
