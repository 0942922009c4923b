// DmxCommand (0xD2) and DmxReply (0xD3): AutoPatch, DMX test and outputs.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "common/bytes.h"
#include "common/parsed.h"

namespace varnok {

namespace dmx {
inline constexpr std::uint8_t kSubGetAutoPatch = 1;
inline constexpr std::uint8_t kSubSetAutoPatch = 2;
inline constexpr std::uint8_t kSubDmxTest = 3;
inline constexpr std::uint8_t kSubOutputs = 4;
inline constexpr std::uint8_t kSetOutputsMarker = 0x0F;  // byte 4 of "set outputs"
}  // namespace dmx

struct AutoPatchSettings {
  std::uint8_t modes = 0;  // high nibble list 1022, low nibble list 1020
  std::uint8_t bufferSteps = 0;
  std::uint8_t lowThreshold = 0;
  std::uint8_t highThreshold = 0;
  std::uint8_t flags = 0;  // bits 0-1 speed, bit 2 Gamma, bit 3 Post MBI

  // The fields packed into `modes` and `flags`, read and written only here.
  int Mode1() const { return modes & 0x0F; }  // list 1020
  int Mode2() const { return modes >> 4; }    // list 1022
  int Speed() const { return flags & 0x03; }
  bool Gamma() const { return (flags & 0x04) != 0; }
  bool PostMbi() const { return (flags & 0x08) != 0; }
  // Taken modulo 256 as a whole, so the window's unselected list (-1) goes
  // out as it always has.
  void SetModes(int mode1, int mode2) { modes = static_cast<std::uint8_t>(mode2 * 16 + mode1); }
  void SetFlags(int speed, bool gamma, bool postMbi) {
    flags = static_cast<std::uint8_t>((speed & 0x03) | (gamma ? 0x04 : 0) | (postMbi ? 0x08 : 0));
  }
};

Bytes BuildGetAutoPatch();                                   // 00 02 D2 01
Bytes BuildSetAutoPatch(const AutoPatchSettings& settings);  // 11 bytes
Bytes BuildDmxTest(bool on);                                 // 00 04 D2 03 FF FF / 00 00
Bytes BuildSetOutputs(std::uint8_t outputBits);              // 00 04 D2 04 0F bits
Bytes BuildOutputsRequest();                                 // 00 04 D2 04 00 00

// DmxCommand as the node reads it.
struct DmxCommandView {
  std::uint8_t subCommand = 0;
  std::uint8_t byte4 = 0, byte5 = 0;  // sub-commands 3 and 4
  AutoPatchSettings settings;         // sub-command 2
};
Parsed<DmxCommandView> ParseDmxCommand(ByteView datagram);

struct AutoPatchReply {
  std::uint8_t firmwareMinor = 0;
  std::uint8_t firmwareMajor = 0;
  AutoPatchSettings settings;
};
struct OutputsReply {
  std::uint8_t outputBits = 0;
  std::uint8_t p = 0;
  std::uint8_t c = 0;
};
Bytes BuildAutoPatchReply(const AutoPatchReply& reply);  // 13 bytes, sub-reply 1
Bytes BuildOutputsReply(const OutputsReply& reply);      // 7 bytes, sub-reply 4

// monostate for other sub-replies and for replies shorter than they need
// (13 bytes for sub-reply 1, 7 for sub-reply 4).
using DmxReply = std::variant<std::monostate, AutoPatchReply, OutputsReply>;
DmxReply ParseDmxReply(ByteView datagram);

}  // namespace varnok
