// One simulated Pellion Zoridu node: everything a real node would keep.
// Each protocol side (job frames, Art-Net, bootloader) reads and changes it
// in its own file; the simulator core owns the sockets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/art_net_port.h"
#include "common/bytes.h"
#include "common/parsed.h"
#include "net/ipv4_text.h"
#include "sim/sim_artnet_node.h"

namespace varnok::sim {

inline constexpr std::size_t kFlashBytes = 0x100000;  // 1 MiB

struct SimNode {
  int index = 0;  // 0 for the first node
  // Present for an Art-Net node, which speaks nothing but Art-Net on its port.
  std::optional<SimArtNetNode> artNet;

  // Network settings.
  std::array<std::uint8_t, 6> mac{};
  Ipv4 address = 0;
  Ipv4 netmask = 0xFF000000u;
  Ipv4 broadcast = 0x7FFFFFFFu;
  Ipv4 server = 0;
  Ipv4 gateway = 0;
  std::uint16_t anPort = kArtNetPort;
  std::uint8_t flashFlags = 0x5A;
  bool shortSettingsReply = false;     // answer with the 27-byte form
  bool outputsSetWithPlainOk = false;  // answer Set outputs with OK, not the outputs
  bool outputsSetIgnored = false;      // neither take nor answer Set outputs

  // AutoPatch, outputs and DMX test.
  std::uint8_t firmwareMajor = 1, firmwareMinor = 7;
  std::uint8_t modes = 0x40, bufferSteps = 8, lowThreshold = 80, highThreshold = 90, flags = 0x04;
  std::uint8_t outputBits = 0x0F;
  std::uint8_t outputsP = 0x12, outputsC = 0x0A;
  bool autoPatcherStarted = false;
  bool dmxTestOn = false;

  // Art-Net.
  std::uint8_t versionHigh = 1, versionLow = 5;
  std::string longName;
  std::uint16_t universe = 0;  // Net << 8 | Sub-Net << 4 | universe
  std::array<std::uint8_t, 6> rdmUid{};
  std::array<std::uint8_t, 512> dmxLevels{};
  // The node's clock as last set (BCD fields as received); set means valid.
  std::array<std::uint8_t, 8> clockData{};
  bool clockSet = false;

  // Bootloader.
  std::uint16_t bootloaderVersion = 0x0103;
  // Empty until the bootloader is first entered or asked to start a program;
  // then kFlashBytes, erased to 0xFF. A node never booted costs no memory.
  Bytes flash;
  bool inBootloader = false;
  std::uint32_t startCrcReceived = 0;
  bool startCrcMatched = false;
  int blocksWritten = 0;
};

// Faults the simulator can inject, for tests and demonstrations.
struct FaultOptions {
  double dropShare = 0.0;  // share of received datagrams ignored, 0-1
  int replyDelayMs = 0;    // wait before every reply
  bool neverEnterBootloader = false;
  bool rejectImage = false;                     // answer every StartProgram with an error
  std::map<std::uint32_t, int> failBlockTimes;  // block address -> error replies to give first
  std::string imageOutputPath;                  // write the flash image here after StartProgram
  int vanishAfterBlocks = -1;  // from this many blocks written on, hear nothing (unplugged)
  // A new address for this node is refused (StatusError), or acknowledged
  // while the node stays where it is.
  bool refuseNewAddress = false;
  bool acknowledgeNewAddressAndStay = false;
};

// Sends one reply datagram back to whoever sent the request.
using ReplyFn = std::function<void(const Bytes& datagram)>;

// Each side answers the datagrams of its protocol and returns true when it
// recognised the datagram. `broadcast` is true when the datagram came to the
// limited broadcast address rather than to the node's own.
// A side that leaves a datagram of its protocol alone because its parser
// refused it says why in *why, when given.
bool HandleJobSide(SimNode& node, ByteView datagram, bool broadcast, const ReplyFn& reply);
bool HandleArtNetSide(SimNode& node, ByteView datagram, bool broadcast, const ReplyFn& reply,
                      std::string* why = nullptr);
// An Art-Net node: one reply per bind to ArtPoll, ArtAddress,
// ArtIpProg, ArtTodRequest, ArtTodControl and ArtRdm to its RDM devices.
bool HandleArtNetNodeSide(SimNode& node, ByteView datagram, const ReplyFn& reply,
                          std::string* why = nullptr);
bool HandleBootSide(SimNode& node, ByteView datagram, FaultOptions& faults, const ReplyFn& reply);

// Puts "<message>: <the parser's reason>" into *why; returns false (not handled).
template <typename T>
bool Refused(std::string* why, const char* message, const Parsed<T>& parsed) {
  if (why != nullptr) *why = std::string(message) + ": " + parsed.rejection().Describe();
  return false;
}

}  // namespace varnok::sim
