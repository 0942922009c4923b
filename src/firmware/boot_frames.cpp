/*
 * Builds and reads the bootloader's job frames for both ends of an upload. The command builders
 * share one order: StartCommandFrame makes a zeroed frame of the final size, the builder writes
 * its fields at fixed offsets, and SealWithCrc comes last because it covers everything written
 * before it. Both parsers call JobFrameMismatch first and check any further length before reading
 * the fields that need it. ParseBootCommand reports a wrong CRC through crcValid and still returns
 * the command, so its caller must look at that flag.
 */
#include "firmware/boot_frames.h"

#include <algorithm>

#include "firmware/crc32.h"
#include "jobproto/job_frame.h"

namespace varnok {
namespace {

constexpr std::size_t kCommandHeader = 4;  // length field, job code, sub-command
constexpr std::size_t kCrcSize = 4;

// A job frame 0xD4 of `size` bytes in all whose payload starts with the
// sub-command; the caller fills the body and then calls SealWithCrc.
Bytes StartCommandFrame(std::size_t size, std::uint8_t subCommand) {
  // BuildJobFrame puts the two length bytes and the job code in front, so payload[0] becomes frame
  // byte 3. A size of 3 or less would leave no room for the sub-command.
  Bytes payload(size - 3, 0);
  payload[0] = subCommand;
  return BuildJobFrame(job::kBootCommand, payload);
}

// The last four bytes: the CRC-32 of every byte before them.
void SealWithCrc(Bytes& frame) {
  // In a 12-byte boot request this is 8: bytes 0-7 are covered and the CRC fills bytes 8-11.
  const std::size_t covered = frame.size() - kCrcSize;
  put_le32(frame.data() + covered, Crc32(frame.data(), covered));
}

// The caller must have checked that the frame holds covered + 4 bytes.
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
  // The 14 bytes around the data are the 4-byte header, a zero byte, the chip class, 4 address
  // bytes and the 4-byte CRC, so data starts at byte 10.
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

Parsed<BootReplyView> ParseBootReply(ByteView datagram) {
  if (const auto why = JobFrameMismatch(datagram, job::kBootReply, 6)) return *why;
  BootReplyView reply;
  reply.versionMinor = datagram[3];
  reply.versionMajor = datagram[4];
  reply.subCommand = datagram[5];
  // Only this answer carries an address, so the others pass with 6 bytes and leave blockAddress at
  // 0.
  if (reply.subCommand == boot::kProgramBlock) {
    if (datagram.size() < 12) return TooShort(datagram.size(), 12);
    reply.blockAddress = get_le32(datagram.data() + 8);
  }
  return reply;
}

Parsed<BootCommandView> ParseBootCommand(ByteView datagram) {
  if (const auto why = JobFrameMismatch(datagram, job::kBootCommand, kCommandHeader)) return *why;
  BootCommandView command;
  command.subCommand = datagram[3];
  switch (command.subCommand) {
    case boot::kBootRequest:
      if (datagram.size() < 12) return TooShort(datagram.size(), 12);
      command.imageLength = static_cast<std::int32_t>(get_le32(datagram.data() + 4));
      command.crcValid = CrcMatches(datagram, 8);
      return command;
    case boot::kStartProgram:
      if (datagram.size() < 16) return TooShort(datagram.size(), 16);
      command.imageLength = static_cast<std::int32_t>(get_le32(datagram.data() + 4));
      command.imageCrc = get_le32(datagram.data() + 8);
      command.crcValid = CrcMatches(datagram, 12);
      return command;
    case boot::kProgramBlock: {
      // The length field tells where the data ends and the CRC begins.
      const std::size_t lengthField = get_be16(datagram.data());
      // The field is two less than the frame size, as it leaves itself out: 1024 data bytes give
      // 1036 in a frame of 1038. Below 12 the subtraction that follows would wrap.
      if (lengthField < 12) return Rejection{Rejection::Kind::kLengthMismatch, lengthField, 12};
      const std::size_t dataSize = lengthField - 12;
      if (datagram.size() < dataSize + 14) return TooShort(datagram.size(), dataSize + 14);
      command.chipClass = datagram[5];
      command.address = get_le32(datagram.data() + 6);
      // This is a view into the datagram, not a copy, so the datagram's memory must outlive the
      // command.
      command.data = datagram.subspan(10, dataSize);
      // The CRC is found from the length field and not from the datagram's end, so bytes after it
      // are ignored.
      command.crcValid = CrcMatches(datagram, 10 + dataSize);
      return command;
    }
    default:
      return Rejection{Rejection::Kind::kWrongSubCommand, command.subCommand, 0};
  }
}

Bytes BuildBootReply(std::uint8_t subCommand, std::uint16_t version, std::uint32_t address) {
  // Nine payload bytes make a 12-byte frame; payload[3] and payload[4], frame bytes 6 and 7, stay
  // zero.
  Bytes payload(9, 0);
  payload[0] = static_cast<std::uint8_t>(version & 0xFFu);  // minor
  payload[1] = static_cast<std::uint8_t>(version >> 8);     // major
  payload[2] = subCommand;
  put_le32(&payload[5], address);  // frame bytes 8-11
  return BuildJobFrame(job::kBootReply, payload);
}

}  // namespace varnok
