// The replies a node sends to the command-line tool's requests, told apart by
// the same parsers the window uses: a datagram too short for its parser is no
// reply at all.
#pragma once

#include <optional>

#include "common/bytes.h"

namespace varnok::rig {

enum class ReplyKind {
  kDiscoverReply,
  kSettingsReply,
  kArtPollReply,
  kArtTodData,
  kArtIpProgReply,
  kOutputsReply,
  kAutoPatchReply,
  kStatusOk,
  kStatusError,
};

std::optional<ReplyKind> ClassifyReply(ByteView datagram);

}  // namespace varnok::rig
