#include <algorithm>

#include "artnet/artnet_frames.h"
#include "common/display_text.h"
#include "common/version_text.h"

namespace varnok {

namespace {

constexpr std::size_t kPollReplySize = 239;
constexpr std::size_t kShortNameAt = 26;
constexpr std::size_t kLongNameAt = 44;
constexpr std::size_t kLongNameSize = 64;
constexpr std::size_t kNodeReportAt = 108;
constexpr std::size_t kMacAt = 201;

// Copies text into a zero-padded field, keeping room for the closing zero.
void PutText(std::uint8_t* field, std::size_t fieldSize, std::string_view text) {
  const std::size_t n = std::min(text.size(), fieldSize - 1);
  std::copy_n(text.begin(), n, field);
}

// A text field up to its first zero, at most the field's size.
std::string TextAt(ByteView datagram, std::size_t at, std::size_t size) {
  const ByteView field = datagram.subspan(at, size);
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

PortBytes PortBytesAt(ByteView datagram, std::size_t at) {
  PortBytes out{};
  std::copy_n(&datagram[at], out.size(), out.begin());
  return out;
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
  put_be16(&out[20], content.oem);      // OemHi, Oem
  // 22 Ubea: zero.
  out[23] = content.status1;                                    // Status1
  put_le16(&out[24], content.estaCode);                         // EstaManLo, EstaManHi
  PutText(&out[kShortNameAt], 18, content.shortName);           // ShortName
  PutText(&out[kLongNameAt], kLongNameSize, content.longName);  // LongName
  PutText(&out[kNodeReportAt], 64, content.nodeReport);         // NodeReport
  put_be16(&out[172], content.numPorts);                        // NumPortsHi, NumPortsLo
  std::copy(content.portTypes.begin(), content.portTypes.end(), &out[174]);      // PortTypes
  std::copy(content.goodInput.begin(), content.goodInput.end(), &out[178]);      // GoodInput
  std::copy(content.goodOutputA.begin(), content.goodOutputA.end(), &out[182]);  // GoodOutputA
  std::copy(content.swIn.begin(), content.swIn.end(), &out[186]);                // SwIn
  std::copy(content.swOut.begin(), content.swOut.end(), &out[190]);              // SwOut
  // 194 AcnPriority, 195 SwMacro, 196 SwRemote, 197-199 Spare, 200 Style (StNode): zero.
  std::copy(content.mac.begin(), content.mac.end(), &out[kMacAt]);  // MAC, high byte first
  put_be32(&out[207], content.bindIp.value_or(content.address));    // BindIp
  out[211] = content.bindIndex;                                     // BindIndex
  out[212] = content.status2;                                       // Status2
  std::copy(content.goodOutputB.begin(), content.goodOutputB.end(), &out[213]);  // GoodOutputB
  out[217] = content.status3;                                                    // Status3
  // 218-223 DefaultRespUID, 224-238 User, RefreshRate, Filler: zero.
  return out;
}

Parsed<ArtPollReplyInfo> ParseArtPollReply(ByteView datagram) {
  if (const auto why = ArtNetMismatch(datagram, artnet::kOpPollReply, 187)) return *why;
  const std::size_t size = datagram.size();
  ArtPollReplyInfo info;
  info.address = get_be32(&datagram[10]);
  info.port = get_le16(&datagram[14]);
  info.versionHigh = datagram[16];
  info.versionLow = datagram[17];
  info.netSwitch = datagram[18];
  info.subSwitch = datagram[19];
  info.oem = get_be16(&datagram[20]);
  info.ubeaVersion = datagram[22];
  info.status1 = datagram[23];
  info.estaCode = get_le16(&datagram[24]);
  info.shortName = TextAt(datagram, kShortNameAt, 18);
  info.longName = TextAt(datagram, kLongNameAt, kLongNameSize);
  info.nodeReport = TextAt(datagram, kNodeReportAt, 64);
  info.numPorts = get_be16(&datagram[172]);
  info.portTypes = PortBytesAt(datagram, 174);
  info.goodInput = PortBytesAt(datagram, 178);
  info.goodOutputA = PortBytesAt(datagram, 182);
  // SwIn[0] is the last byte every accepted reply has; SwOut and the rest may be cut.
  if (size >= 194) {
    info.swIn = PortBytesAt(datagram, 186);
    info.swOut = PortBytesAt(datagram, 190);
  } else {
    info.swIn[0] = datagram[186];
  }
  if (size > 200) {
    info.acnPriority = datagram[194];
    info.swMacro = datagram[195];
    info.swRemote = datagram[196];
    info.style = datagram[200];
  }
  if (size >= kMacAt + 6) {
    std::array<std::uint8_t, 6> mac{};
    std::copy_n(&datagram[kMacAt], mac.size(), mac.begin());
    info.mac = mac;
  }
  if (size >= 211) info.bindIp = get_be32(&datagram[207]);
  if (size >= 212) info.bindIndex = datagram[211];
  if (size >= 213) info.status2 = datagram[212];
  if (size >= 217) info.goodOutputB = PortBytesAt(datagram, 213);
  if (size >= 218) info.status3 = datagram[217];
  // The window's universe: Net, Sub-Net and SwIn[0], not SwOut[0].
  info.universe = PortAddress(info.netSwitch, info.subSwitch, datagram[186]);
  return info;
}

std::string ArtPollReplyVersionLine(const ArtPollReplyInfo& info) {
  return "V" + VersionText(info.versionHigh, info.versionLow) + " - " +
         DisplayTextFromLatin1(info.longName);
}

Indicator IndicatorOf(std::uint8_t status1) {
  switch (status1 >> 6) {
    case 1:
      return Indicator::kLocate;
    case 2:
      return Indicator::kMute;
    case 3:
      return Indicator::kNormal;
    default:
      return Indicator::kUnknown;
  }
}
bool RdmCapable(std::uint8_t status1) { return (status1 & 0x02) != 0; }
bool DhcpOn(std::uint8_t status2) { return (status2 & 0x02) != 0; }
bool DhcpCapable(std::uint8_t status2) { return (status2 & 0x04) != 0; }
bool PortAddresses15Bit(std::uint8_t status2) { return (status2 & 0x08) != 0; }
bool PortCanOutput(std::uint8_t portType) { return (portType & 0x80) != 0; }
bool PortCanInput(std::uint8_t portType) { return (portType & 0x40) != 0; }
bool OutputMergesLtp(std::uint8_t goodOutputA) { return (goodOutputA & 0x02) != 0; }
bool OutputMerging(std::uint8_t goodOutputA) { return (goodOutputA & 0x08) != 0; }
bool OutputSending(std::uint8_t goodOutputA) { return (goodOutputA & 0x80) != 0; }
bool OutputRdmOff(std::uint8_t goodOutputB) { return (goodOutputB & 0x80) != 0; }

std::uint16_t PortAddress(std::uint8_t net, std::uint8_t subNet, std::uint8_t portSwitch) {
  return static_cast<std::uint16_t>(((net & 0x7Fu) << 8) | ((subNet & 0x0Fu) << 4) |
                                    (portSwitch & 0x0Fu));
}

}  // namespace varnok
