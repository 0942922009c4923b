// The node's private configuration protocol: a frame is a big-endian
// length (the bytes after it), a job code, and a payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/parsed.h"
#include "net/datagram.h"

namespace varnok {

namespace job {
inline constexpr std::uint8_t kStatusOk = 0x97;
inline constexpr std::uint8_t kStatusError = 0x99;
inline constexpr std::uint8_t kDiscoverRequest = 0xBE;
inline constexpr std::uint8_t kDiscoverReply = 0xBF;
inline constexpr std::uint8_t kSetIpAddress = 0xC0;
inline constexpr std::uint8_t kSetNetmask = 0xC2;
inline constexpr std::uint8_t kSetBroadcast = 0xC6;
inline constexpr std::uint8_t kSettingsRequest = 0xCC;
inline constexpr std::uint8_t kSettingsReply = 0xCD;
inline constexpr std::uint8_t kSetServerAddress = 0xCE;
inline constexpr std::uint8_t kSetGatewayAddress = 0xD0;
inline constexpr std::uint8_t kDmxCommand = 0xD2;
inline constexpr std::uint8_t kDmxReply = 0xD3;
inline constexpr std::uint8_t kBootCommand = 0xD4;
inline constexpr std::uint8_t kBootReply = 0xD5;
inline constexpr std::uint8_t kStop = 0xFF;
}  // namespace job

// Length field, job code, payload: a datagram of payload.size() + 3 bytes.
Bytes BuildJobFrame(std::uint8_t code, ByteView payload);

// The three bytes 00 01 FF that end the receiver.
Bytes BuildStopFrame();
// The stop datagram: a frame with code 0xFF that the tool sent to itself,
// through the loopback interface from its own port. From anywhere else it
// is an ordinary frame.
bool IsStopDatagram(const Datagram& datagram, std::uint16_t localPort);

struct JobFrameView {
  std::uint16_t lengthField = 0;
  std::uint8_t code = 0;
  ByteView payload;  // bytes from offset 3 on, as received
};
// Nothing for datagrams under 3 bytes (they have no job code).
Parsed<JobFrameView> ParseJobFrame(ByteView datagram);
// Why `datagram` is not a job frame `code` of at least `size` bytes; nothing
// when it is one.
std::optional<Rejection> JobFrameMismatch(ByteView datagram, std::uint8_t code, std::size_t size);

// "JOB %d, %d bytes" with " (JobLen mismatch)", " ---> OK!", " ---> Error!".
// Nothing for datagrams under 3 bytes.
std::optional<std::string> JobStatusLine(ByteView datagram);

}  // namespace varnok
