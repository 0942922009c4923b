// Bootloader commands (job code 0xD4) and answers (0xD5). Numbers are
// little-endian; every frame ends in the CRC-32 of all bytes before it.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"
#include "common/parsed.h"

namespace varnok {

namespace boot {
inline constexpr std::uint8_t kBootRequest = 0xA9;
inline constexpr std::uint8_t kProgramBlock = 0xA5;
inline constexpr std::uint8_t kStartProgram = 0xA7;
inline constexpr int kMaxBlock = 1024;
}  // namespace boot

Bytes BuildBootRequest(std::int32_t imageLength);                                       // 12 bytes
Bytes BuildProgramBlock(std::uint8_t chipClass, std::uint32_t address, ByteView data);  // n + 14
Bytes BuildStartProgram(std::int32_t imageLength, std::uint32_t imageCrc);              // 16 bytes

struct BootReplyView {
  std::uint8_t subCommand = 0;
  std::uint8_t versionMinor = 0, versionMajor = 0;
  std::uint32_t blockAddress = 0;  // 0xA5 answers only
};
// Nothing when shorter than the bytes needed: 12 for an 0xA5 answer, 6 otherwise.
Parsed<BootReplyView> ParseBootReply(ByteView datagram);

// --- The node's side (simulated bootloader). ---
struct BootCommandView {
  std::uint8_t subCommand = 0;
  std::int32_t imageLength = 0;  // BootRequest, StartProgram
  std::uint32_t imageCrc = 0;    // StartProgram
  std::uint8_t chipClass = 0;    // ProgramBlock
  std::uint32_t address = 0;     // ProgramBlock
  ByteView data;                 // ProgramBlock
  bool crcValid = false;
};
Parsed<BootCommandView> ParseBootCommand(ByteView datagram);
// 12 bytes: D5, version minor, major, sub-command answered, address (A5).
Bytes BuildBootReply(std::uint8_t subCommand, std::uint16_t version, std::uint32_t address);

}  // namespace varnok
