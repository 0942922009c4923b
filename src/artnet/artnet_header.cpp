/*
 * Writes the 12-byte header that starts the Art-Net messages built here, and checks received
 * datagrams against it. ArtNetMismatch builds on ArtNetOpCode, which in turn relies on IsArtNet.
 */
#include <algorithm>

#include "artnet/artnet_frames.h"

namespace varnok {

namespace {
constexpr std::uint8_t kArtNetId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr std::size_t kHeaderSize = 12;
}  // namespace

bool IsArtNet(ByteView datagram) {
  return datagram.size() >= sizeof kArtNetId &&
         std::equal(std::begin(kArtNetId), std::end(kArtNetId), datagram.begin());
}

Parsed<std::uint16_t> ArtNetOpCode(ByteView datagram) {
  if (datagram.size() < 10) return TooShort(datagram.size(), 10);
  if (!IsArtNet(datagram)) return Rejection{Rejection::Kind::kNotArtNet};
  return get_le16(&datagram[8]);
}

std::optional<Rejection> ArtNetMismatch(ByteView datagram, std::uint16_t opCode, std::size_t size) {
  const auto actual = ArtNetOpCode(datagram);
  // The order decides which reason is reported. A readable but different OpCode wins over length,
  // so a 14-byte ArtPoll tested as a 187-byte ArtPollReply is a wrong OpCode, not too short.
  // Length then comes before a missing identifier.
  if (actual && *actual != opCode) return WrongOpCode(*actual, opCode);
  if (datagram.size() < size) return TooShort(datagram.size(), size);
  if (!actual) return actual.rejection();
  return std::nullopt;
}

Bytes BuildArtNet(std::uint16_t opCode, ByteView payload) {
  Bytes out(kHeaderSize + payload.size(), 0);
  std::copy(std::begin(kArtNetId), std::end(kArtNetId), out.begin());
  put_le16(&out[8], opCode);  // the one little-endian field of Art-Net
  out[10] = 0x00;             // ProtVerHi
  out[11] = 0x0E;             // ProtVerLo: revision 14
  std::copy(payload.begin(), payload.end(), out.begin() + kHeaderSize);
  return out;
}

}  // namespace varnok
