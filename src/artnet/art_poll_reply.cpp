#include <algorithm>

#include "artnet/artnet_frames.h"
#include "common/display_text.h"
#include "common/text_format.h"

namespace varnok {

namespace {

constexpr std::size_t kPollReplySize = 239;
constexpr std::size_t kLongNameAt = 44;
constexpr std::size_t kLongNameSize = 64;

// Copies text into a zero-padded field, keeping room for the closing zero.
void PutText(std::uint8_t* field, std::size_t fieldSize, std::string_view text) {
  const std::size_t n = std::min(text.size(), fieldSize - 1);
  std::copy_n(text.begin(), n, field);
}

}  // namespace

// Laid out as Art-Net 4's ArtPollReply; offsets are from the datagram start.
Bytes BuildArtPollReply(const ArtPollReplyContent& content) {
  Bytes out = BuildArtNet(artnet::kOpPollReply, Bytes(kPollReplySize - 12, 0));
  // ArtPollReply has no ProtVer: its IP address starts right after the OpCode.
  put_be32(&out[10], content.address);  // IP Address
  put_le16(&out[14], content.port);     // Port, low byte first
  out[16] = content.versionHigh;        // VersInfoH
  out[17] = content.versionLow;         // VersInfoL
  out[18] = content.netSwitch;          // NetSwitch
  out[19] = content.subSwitch;          // SubSwitch
  // 20-21 Oem, 22 Ubea, 23 Status1, 24-25 EstaMan: zero.
  PutText(&out[26], 18, content.shortName);                          // ShortName
  PutText(&out[kLongNameAt], kLongNameSize, content.longName);       // LongName
  PutText(&out[108], 64, "#0001 [0000] Power On Tests successful");  // NodeReport
  put_be16(&out[172], 1);                                            // NumPorts: one DMX port
  out[174] = 0xC0;            // PortTypes[0]: DMX512, input and output
  out[178] = 0x00;            // GoodInput[0]
  out[182] = 0x80;            // GoodOutputA[0]: data is being output
  out[186] = content.swIn0;   // SwIn[0]
  out[190] = content.swOut0;  // SwOut[0]
  // 194 AcnPriority, 195 SwMacro, 196 SwRemote, 197-199 Spare, 200 Style (StNode): zero.
  std::copy(content.mac.begin(), content.mac.end(), &out[201]);  // MAC, high byte first
  put_be32(&out[207], content.address);                          // BindIp: this is the root device
  out[211] = 1;                                                  // BindIndex: root device
  out[212] = 0x08;                                               // Status2: 15-bit port-addresses
  // 213-216 GoodOutputB, 217 Status3, 218-223 DefaultRespUID, 224-238 User, RefreshRate,
  // Filler: zero.
  return out;
}

std::optional<ArtPollReplyInfo> ParseArtPollReply(ByteView datagram) {
  if (datagram.size() < 187 || ArtNetOpCode(datagram) != artnet::kOpPollReply) {
    return std::nullopt;
  }
  ArtPollReplyInfo info;
  info.versionHigh = datagram[16];
  info.versionLow = datagram[17];
  const ByteView name = datagram.subspan(kLongNameAt, kLongNameSize);
  const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
  info.longName.assign(name.begin(), end);
  const unsigned net = datagram[18] & 0x7Fu;
  const unsigned subNet = datagram[19] & 0x0Fu;
  const unsigned universe = datagram[186] & 0x0Fu;  // SwIn[0], not SwOut[0]
  info.universe = static_cast<std::uint16_t>((net << 8) | (subNet << 4) | universe);
  return info;
}

std::string ArtPollReplyVersionLine(const ArtPollReplyInfo& info) {
  return Format("V%01X.%02X - ", static_cast<unsigned>(info.versionHigh),
                static_cast<unsigned>(info.versionLow)) +
         DisplayTextFromLatin1(info.longName);
}

}  // namespace varnok
