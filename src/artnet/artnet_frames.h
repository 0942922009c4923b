// Art-Net (protocol revision 14): the messages the tool sends and the
// replies it reads, plus the replies the simulated node builds.
// OpCode little-endian, every other 16-bit field high byte first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "net/ipv4_text.h"

namespace varnok {

namespace artnet {
inline constexpr std::uint16_t kOpPoll = 0x2000;
inline constexpr std::uint16_t kOpPollReply = 0x2100;
inline constexpr std::uint16_t kOpDmx = 0x5000;
inline constexpr std::uint16_t kOpAddress = 0x6000;
inline constexpr std::uint16_t kOpTodData = 0x8100;
inline constexpr std::uint16_t kOpRdm = 0x8300;
inline constexpr std::uint16_t kOpIpProg = 0xF800;
inline constexpr std::uint16_t kOpIpProgReply = 0xF900;
}  // namespace artnet

using Uid = std::array<std::uint8_t, 6>;
using DmxFrame = std::array<std::uint8_t, 518>;  // the ArtDmx payload, bytes 12-529

// The OpCode of a datagram that starts with "Art-Net\0"; nothing otherwise
// (and nothing under 10 bytes).
bool IsArtNet(ByteView datagram);  // the first eight bytes are "Art-Net\0"
std::optional<std::uint16_t> ArtNetOpCode(ByteView datagram);

// Header (12 bytes) followed by the payload.
Bytes BuildArtNet(std::uint16_t opCode, ByteView payload);

Bytes BuildArtPoll();  // 14 bytes

// Writes Sequence, Physical, SubUni, Net, Length and channels 1-8 into the
// frame; channels 9-512 are left as they are.
void WriteDmxFrame(DmxFrame& frame, std::uint16_t universe,
                   const std::array<std::uint8_t, 8>& levels);
Bytes BuildArtDmx(const DmxFrame& frame);  // 530 bytes

Bytes BuildArtIpProg(std::uint16_t port);         // 34 bytes
Bytes BuildArtAddress(std::uint16_t universe15);  // 107 bytes; low 15 bits used

struct ArtPollReplyInfo {
  std::uint8_t versionHigh = 0;
  std::uint8_t versionLow = 0;
  std::string longName;        // up to its first zero, at most 64 bytes
  std::uint16_t universe = 0;  // Net, Sub-Net and SwIn[0]
};
// Nothing when shorter than 187 bytes (SwIn[0] is byte 186).
std::optional<ArtPollReplyInfo> ParseArtPollReply(ByteView datagram);
// "V%01X.%02X - " followed by the long name, as DisplayTextFromLatin1 shows it.
std::string ArtPollReplyVersionLine(const ArtPollReplyInfo& info);

// Nothing when shorter than 34 bytes.
std::optional<Uid> ParseArtTodData(ByteView datagram);

struct ArtIpProgReplyInfo {
  Ipv4 address = 0;
  Ipv4 netmask = 0;
  std::uint16_t port = 0;
};
// Nothing when shorter than 26 bytes.
std::optional<ArtIpProgReplyInfo> ParseArtIpProgReply(ByteView datagram);
// "Settings OK: IP %d.%d.%d.%d,  NetMask %d.%d.%d.%d,  AnPort %d"
std::string ArtIpProgReplyStatusLine(const ArtIpProgReplyInfo& info);

// --- What the node receives and sends (used by the simulated node). ---
struct ArtPollReplyContent {
  Ipv4 address = 0;
  std::uint16_t port = 6454;
  std::uint8_t versionHigh = 0, versionLow = 0;
  std::uint8_t netSwitch = 0, subSwitch = 0;
  std::string shortName, longName;
  std::uint8_t swIn0 = 0, swOut0 = 0;
  std::array<std::uint8_t, 6> mac{};
};
Bytes BuildArtPollReply(const ArtPollReplyContent& content);    // 239 bytes
Bytes BuildArtTodData(std::uint16_t universe, const Uid& uid);  // one UID
Bytes BuildArtIpProgReply(Ipv4 address, Ipv4 netmask, std::uint16_t port);

struct ArtAddressView {
  std::uint8_t netSwitch = 0, subSwitch = 0, swOut0 = 0;
};
std::optional<ArtAddressView> ParseArtAddress(ByteView datagram);
struct ArtIpProgView {
  std::uint8_t command = 0;
  std::uint16_t port = 0;
};
std::optional<ArtIpProgView> ParseArtIpProg(ByteView datagram);
struct ArtDmxView {
  std::uint16_t universe = 0;  // SubUni | Net << 8
  ByteView channels;
};
std::optional<ArtDmxView> ParseArtDmx(ByteView datagram);

}  // namespace varnok
