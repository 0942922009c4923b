// Art-Net (protocol revision 14): the messages the tool sends and the
// replies it reads, plus the replies the simulated node builds.
// OpCode little-endian, every other 16-bit field high byte first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/art_net_port.h"
#include "common/bytes.h"
#include "common/parsed.h"
#include "net/ipv4_text.h"

namespace varnok {

namespace artnet {
inline constexpr std::uint16_t kOpPoll = 0x2000;
inline constexpr std::uint16_t kOpPollReply = 0x2100;
inline constexpr std::uint16_t kOpDmx = 0x5000;
inline constexpr std::uint16_t kOpAddress = 0x6000;
inline constexpr std::uint16_t kOpTodRequest = 0x8000;
inline constexpr std::uint16_t kOpTodData = 0x8100;
inline constexpr std::uint16_t kOpTodControl = 0x8200;
inline constexpr std::uint16_t kOpRdm = 0x8300;
inline constexpr std::uint16_t kOpIpProg = 0xF800;
inline constexpr std::uint16_t kOpIpProgReply = 0xF900;
// An Art-Net 4 reply reaches at least the MAC; shorter ones are older forms.
inline constexpr std::size_t kPollReplyStandardSize = 207;
inline constexpr std::uint8_t kNoChange = 0x7F;  // an ArtAddress switch left as it is
inline constexpr std::uint8_t kProgram = 0x80;   // bit 7 of an ArtAddress switch: take the value

// ArtAddress Command values; the per-port ones add the port's index (0-3).
inline constexpr std::uint8_t kAcNone = 0x00;
inline constexpr std::uint8_t kAcCancelMerge = 0x01;
inline constexpr std::uint8_t kAcLedNormal = 0x02;
inline constexpr std::uint8_t kAcLedMute = 0x03;
inline constexpr std::uint8_t kAcLedLocate = 0x04;
inline constexpr std::uint8_t kAcMergeLtp0 = 0x10;
inline constexpr std::uint8_t kAcMergeHtp0 = 0x50;
inline constexpr std::uint8_t kAcClearOp0 = 0x90;

// ArtIpProg Command bits.
inline constexpr std::uint8_t kIpProgEnable = 0x80;
inline constexpr std::uint8_t kIpProgDhcp = 0x40;  // the lower bits are then ignored
inline constexpr std::uint8_t kIpProgGateway = 0x10;
inline constexpr std::uint8_t kIpProgReset = 0x08;  // back to the factory settings
inline constexpr std::uint8_t kIpProgAddress = 0x04;
inline constexpr std::uint8_t kIpProgNetmask = 0x02;
inline constexpr std::uint8_t kIpProgPort = 0x01;

// ArtTodControl Command values.
inline constexpr std::uint8_t kAtcNone = 0x00;
inline constexpr std::uint8_t kAtcFlush = 0x01;
}  // namespace artnet

using Uid = std::array<std::uint8_t, 6>;
using DmxFrame = std::array<std::uint8_t, 518>;  // the ArtDmx payload, bytes 12-529

// The OpCode of a datagram that starts with "Art-Net\0"; nothing otherwise
// (and nothing under 10 bytes).
bool IsArtNet(ByteView datagram);  // the first eight bytes are "Art-Net\0"
Parsed<std::uint16_t> ArtNetOpCode(ByteView datagram);
// Why `datagram` is not an Art-Net message `opCode` of at least `size` bytes;
// nothing when it is one.
std::optional<Rejection> ArtNetMismatch(ByteView datagram, std::uint16_t opCode, std::size_t size);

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

using PortBytes = std::array<std::uint8_t, 4>;  // one byte for each of a reply's four ports

// Everything an ArtPollReply says. The first four fields are what the window
// shows; the fields at the end are there only when the reply reaches them.
struct ArtPollReplyInfo {
  std::uint8_t versionHigh = 0;
  std::uint8_t versionLow = 0;
  std::string longName;        // up to its first zero, at most 64 bytes
  std::uint16_t universe = 0;  // Net, Sub-Net and SwIn[0]

  Ipv4 address = 0;
  std::uint16_t port = 0;
  std::uint8_t netSwitch = 0, subSwitch = 0;  // as sent; Net is the low 7 bits, Sub-Net the low 4
  std::uint16_t oem = 0;
  std::uint8_t ubeaVersion = 0;
  std::uint8_t status1 = 0;
  std::uint16_t estaCode = 0;
  std::string shortName, nodeReport;  // up to the first zero
  std::uint16_t numPorts = 0;
  PortBytes portTypes{}, goodInput{}, goodOutputA{}, swIn{}, swOut{};
  std::uint8_t acnPriority = 0, swMacro = 0, swRemote = 0, style = 0;
  std::optional<std::array<std::uint8_t, 6>> mac;  // 207 bytes and more
  std::optional<Ipv4> bindIp;                      // 211 and more
  std::optional<std::uint8_t> bindIndex;           // 212 and more
  std::optional<std::uint8_t> status2;             // 213 and more
  std::optional<PortBytes> goodOutputB;            // 217 and more
  std::optional<std::uint8_t> status3;             // 218 and more
};
// Nothing when shorter than 187 bytes (SwIn[0] is byte 186).
Parsed<ArtPollReplyInfo> ParseArtPollReply(ByteView datagram);

// What the status and port bytes of a reply mean.
enum class Indicator { kUnknown, kLocate, kMute, kNormal };
Indicator IndicatorOf(std::uint8_t status1);     // bits 7-6
bool RdmCapable(std::uint8_t status1);           // bit 1
bool DhcpOn(std::uint8_t status2);               // bit 1: the address came from DHCP
bool DhcpCapable(std::uint8_t status2);          // bit 2
bool PortAddresses15Bit(std::uint8_t status2);   // bit 3
bool PortCanOutput(std::uint8_t portType);       // bit 7
bool PortCanInput(std::uint8_t portType);        // bit 6
bool OutputMergesLtp(std::uint8_t goodOutputA);  // bit 1
bool OutputMerging(std::uint8_t goodOutputA);    // bit 3
bool OutputSending(std::uint8_t goodOutputA);    // bit 7: DMX data is being output
bool OutputRdmOff(std::uint8_t goodOutputB);     // bit 7: RDM is disabled on the port
// Net (7 bits), Sub-Net (4 bits) and a port switch (4 bits) as one 15-bit port-address.
std::uint16_t PortAddress(std::uint8_t net, std::uint8_t subNet, std::uint8_t portSwitch);
// "V%01X.%02X - " followed by the long name, as DisplayTextFromLatin1 shows it.
std::string ArtPollReplyVersionLine(const ArtPollReplyInfo& info);

// An ArtTodData: one block of a port's table of devices.
struct ArtTodDataInfo {
  std::uint8_t rdmVersion = 0;
  std::uint8_t port = 0;  // 1-4 of the bound device
  std::uint8_t bindIndex = 0;
  std::uint16_t portAddress = 0;  // Net and Address
  std::uint8_t command = 0;       // 0x00 TodFull, 0xFF TodNak
  std::uint16_t uidTotal = 0;     // devices on the port, in every block
  std::uint8_t blockCount = 0;    // this block's number, from 0
  std::vector<Uid> uids;          // UidCount of them, as many as the datagram holds
  bool countFits = true;          // false: UidCount names more UIDs than the datagram holds
  std::optional<Uid> firstSlot;   // bytes 28-33, whatever UidCount says
};
// Nothing when shorter than 28 bytes.
Parsed<ArtTodDataInfo> ParseArtTodDataTable(ByteView datagram);
// The first UID slot. Nothing when shorter than 34 bytes.
Parsed<Uid> ParseArtTodData(ByteView datagram);

struct ArtIpProgReplyInfo {
  Ipv4 address = 0;
  Ipv4 netmask = 0;
  std::uint16_t port = 0;
  std::optional<bool> dhcp;     // Status bit 6; 27 bytes and more
  std::optional<Ipv4> gateway;  // 32 bytes and more
};
// Nothing when shorter than 26 bytes.
Parsed<ArtIpProgReplyInfo> ParseArtIpProgReply(ByteView datagram);
// "Settings OK: IP %d.%d.%d.%d,  NetMask %d.%d.%d.%d,  AnPort %d"
std::string ArtIpProgReplyStatusLine(const ArtIpProgReplyInfo& info);

// What an Art-Net node is asked to change. Switches left empty go out as
// 0x7F (no change); a value goes out with bit 7 set.
struct ArtAddressContent {
  std::uint8_t bindIndex = 0;
  std::optional<std::uint8_t> net, subNet;                 // 0-127, 0-15
  std::string shortName, longName;                         // empty: no change
  std::array<std::optional<std::uint8_t>, 4> swIn, swOut;  // 0-15
  std::uint8_t acnPriority = 0xFF;                         // 255: no change
  std::uint8_t command = artnet::kAcNone;
};
Bytes BuildArtAddress(const ArtAddressContent& content);  // 107 bytes

// ArtTodRequest for one port-address; ArtTodControl with a command for one.
Bytes BuildArtTodRequest(std::uint16_t portAddress);                        // 25 bytes
Bytes BuildArtTodControl(std::uint16_t portAddress, std::uint8_t command);  // 24 bytes

// Sets the given fields (the command bits say which; see artnet::kIpProg*).
struct ArtIpProgContent {
  std::uint8_t command = 0;
  Ipv4 address = 0, netmask = 0, gateway = 0;
  std::uint16_t port = 0;
};
Bytes BuildArtIpProg(const ArtIpProgContent& content);  // 34 bytes

// ArtRdm in the standard layout: the RDM packet follows the header without
// its START Code. `rdmPacket` is the packet with its START Code.
Bytes BuildStandardArtRdm(std::uint16_t portAddress, ByteView rdmPacket);
struct StandardArtRdmView {
  std::uint8_t rdmVersion = 0;
  std::uint16_t portAddress = 0;  // Net and Address
  std::uint8_t command = 0;
  Bytes rdmPacket;  // with its START Code put back in front
};
// Nothing when shorter than 25 bytes.
Parsed<StandardArtRdmView> ParseStandardArtRdm(ByteView datagram);

// --- What the node receives and sends (used by the simulated node). ---
struct ArtPollReplyContent {
  Ipv4 address = 0;
  std::uint16_t port = kArtNetPort;
  std::uint8_t versionHigh = 0, versionLow = 0;
  std::uint8_t netSwitch = 0, subSwitch = 0;
  std::string shortName, longName;
  PortBytes swIn{}, swOut{};
  std::array<std::uint8_t, 6> mac{};
  std::uint16_t oem = 0, estaCode = 0;
  std::uint8_t status1 = 0;
  std::string nodeReport = "#0001 [0000] Power On Tests successful";
  std::uint16_t numPorts = 1;
  PortBytes portTypes{0xC0, 0, 0, 0};  // DMX512, input and output
  PortBytes goodInput{};
  PortBytes goodOutputA{0x80, 0, 0, 0};  // data is being output
  PortBytes goodOutputB{};
  std::optional<Ipv4> bindIp;  // the address when empty: the root device
  std::uint8_t bindIndex = 1;
  std::uint8_t status2 = 0x08;  // 15-bit port-addresses
  std::uint8_t status3 = 0;
};
Bytes BuildArtPollReply(const ArtPollReplyContent& content);  // 239 bytes
struct ArtTodDataContent {
  std::uint8_t port = 1;
  std::uint8_t bindIndex = 1;
  std::uint16_t portAddress = 0;
  std::uint8_t command = 0x00;  // TodFull
  std::uint16_t uidTotal = 0;
  std::uint8_t blockCount = 0;
  std::vector<Uid> uids;  // at most 200
};
Bytes BuildArtTodData(const ArtTodDataContent& content);
Bytes BuildArtTodData(std::uint16_t universe, const Uid& uid);  // one UID, port 1, bind 1
Bytes BuildArtIpProgReply(const ArtIpProgReplyInfo& content);   // 34 bytes
Bytes BuildArtIpProgReply(Ipv4 address, Ipv4 netmask, std::uint16_t port);

struct ArtAddressView {
  std::uint8_t netSwitch = 0, bindIndex = 0, subSwitch = 0;
  std::string shortName, longName;
  PortBytes swIn{}, swOut{};
  std::uint8_t acnPriority = 0xFF, command = artnet::kAcNone;  // when the datagram reaches them
};
Parsed<ArtAddressView> ParseArtAddress(ByteView datagram);  // 105 bytes and more
struct ArtIpProgView {
  std::uint8_t command = 0;
  Ipv4 address = 0, netmask = 0, gateway = 0;  // gateway 0 when shorter than 30 bytes
  std::uint16_t port = 0;
};
Parsed<ArtIpProgView> ParseArtIpProg(ByteView datagram);
struct ArtTodRequestView {
  std::uint8_t command = 0;
  std::vector<std::uint16_t> portAddresses;  // Net with each Address
};
Parsed<ArtTodRequestView> ParseArtTodRequest(ByteView datagram);
struct ArtTodControlView {
  std::uint16_t portAddress = 0;
  std::uint8_t command = 0;
};
Parsed<ArtTodControlView> ParseArtTodControl(ByteView datagram);
struct ArtDmxView {
  std::uint8_t sequence = 0;   // 0: the sender does not number its packets
  std::uint8_t physical = 0;   // the sender's input port, for information only
  std::uint16_t universe = 0;  // SubUni | Net << 8
  ByteView channels;
};
Parsed<ArtDmxView> ParseArtDmx(ByteView datagram);

}  // namespace varnok
