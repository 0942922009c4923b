#include "firmware/boot_frames.h"

#include <algorithm>

#include "firmware/crc32.h"

namespace varnok {
namespace {

constexpr std::uint8_t kBootCommandCode = 0xD4;
constexpr std::uint8_t kBootReplyCode = 0xD5;
constexpr std::size_t kCommandHeader = 4;  // length field, job code, sub-command
constexpr std::size_t kCrcSize = 4;

// A frame of `size` bytes with its length field, job code and sub-command
// written; the caller fills the body and then calls SealWithCrc.
Bytes StartCommandFrame(std::size_t size, std::uint8_t subCommand) {
  Bytes frame(size, 0);
  put_be16(frame.data(), static_cast<std::uint16_t>(size - 2));
  frame[2] = kBootCommandCode;
  frame[3] = subCommand;
  return frame;
}

// The last four bytes: the CRC-32 of every byte before them.
void SealWithCrc(Bytes& frame) {
  const std::size_t covered = frame.size() - kCrcSize;
  put_le32(frame.data() + covered, Crc32(frame.data(), covered));
}

bool CrcMatches(ByteView frame, std::size_t covered) {
  return get_le32(frame.data() + covered) == Crc32(frame.data(), covered);
}

}  // namespace

Bytes BuildBootRequest(std::int32_t imageLength) {
  Bytes frame = StartCommandFrame(12, boot::kBootRequest);
  put_le32(frame.data() + 4, static_cast<std::uint32_t>(imageLength));
  SealWithCrc(frame);
  return frame;
}

Bytes BuildProgramBlock(std::uint8_t chipClass, std::uint32_t address, ByteView data) {
  Bytes frame = StartCommandFrame(data.size() + 14, boot::kProgramBlock);
  frame[4] = 0x00;
  frame[5] = chipClass;
  put_le32(frame.data() + 6, address);
  std::copy(data.begin(), data.end(), frame.begin() + 10);
  SealWithCrc(frame);
  return frame;
}

Bytes BuildStartProgram(std::int32_t imageLength, std::uint32_t imageCrc) {
  Bytes frame = StartCommandFrame(16, boot::kStartProgram);
  put_le32(frame.data() + 4, static_cast<std::uint32_t>(imageLength));
  put_le32(frame.data() + 8, imageCrc);
  SealWithCrc(frame);
  return frame;
}

std::optional<BootReplyView> ParseBootReply(ByteView datagram) {
  if (datagram.size() < 6 || datagram[2] != kBootReplyCode) return std::nullopt;
  BootReplyView reply;
  reply.versionMinor = datagram[3];
  reply.versionMajor = datagram[4];
  reply.subCommand = datagram[5];
  if (reply.subCommand == boot::kProgramBlock) {
    if (datagram.size() < 12) return std::nullopt;
    reply.blockAddress = get_le32(datagram.data() + 8);
  }
  return reply;
}

std::optional<BootCommandView> ParseBootCommand(ByteView datagram) {
  if (datagram.size() < kCommandHeader || datagram[2] != kBootCommandCode) return std::nullopt;
  BootCommandView command;
  command.subCommand = datagram[3];
  switch (command.subCommand) {
    case boot::kBootRequest:
      if (datagram.size() < 12) return std::nullopt;
      command.imageLength = static_cast<std::int32_t>(get_le32(datagram.data() + 4));
      command.crcValid = CrcMatches(datagram, 8);
      return command;
    case boot::kStartProgram:
      if (datagram.size() < 16) return std::nullopt;
      command.imageLength = static_cast<std::int32_t>(get_le32(datagram.data() + 4));
      command.imageCrc = get_le32(datagram.data() + 8);
      command.crcValid = CrcMatches(datagram, 12);
      return command;
    case boot::kProgramBlock: {
      // The length field tells where the data ends and the CRC begins.
      const std::size_t lengthField = get_be16(datagram.data());
      if (lengthField < 12) return std::nullopt;
      const std::size_t dataSize = lengthField - 12;
      if (datagram.size() < dataSize + 14) return std::nullopt;
      command.chipClass = datagram[5];
      command.address = get_le32(datagram.data() + 6);
      command.data = datagram.subspan(10, dataSize);
      command.crcValid = CrcMatches(datagram, 10 + dataSize);
      return command;
    }
    default:
      return std::nullopt;
  }
}

Bytes BuildBootReply(std::uint8_t subCommand, std::uint16_t version, std::uint32_t address) {
  Bytes frame(12, 0);
  put_be16(frame.data(), 10);
  frame[2] = kBootReplyCode;
  frame[3] = static_cast<std::uint8_t>(version & 0xFFu);  // minor
  frame[4] = static_cast<std::uint8_t>(version >> 8);     // major
  frame[5] = subCommand;
  put_le32(frame.data() + 8, address);
  return frame;
}

}  // namespace varnok
