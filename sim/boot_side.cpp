// The node's bootloader: enters on BootRequest, writes ProgramBlocks into
// the node's flash and checks the image CRC on StartProgram. Frames whose
// CRC is wrong get no answer, as a real bootloader drops damaged commands.
#include <algorithm>
#include <fstream>

#include "firmware/boot_frames.h"
#include "firmware/crc32.h"
#include "jobproto/job_frame.h"
#include "sim/sim_node.h"

namespace varnok::sim {
namespace {

Bytes ErrorStatusFrame() { return BuildJobFrame(job::kStatusError, {}); }

// The flash as the bootloader sees it: erased the first time it is needed.
Bytes& Flash(SimNode& node) {
  // Only an empty vector is filled, so a later BootRequest keeps the blocks already written.
  if (node.flash.empty()) node.flash.assign(kFlashBytes, 0xFF);
  return node.flash;
}

// Outside the bootloader a block gets no answer, and neither does one beyond the flash unless an
// injected failure answers first.
void HandleProgramBlock(SimNode& node, const BootCommandView& command, FaultOptions& faults,
                        const ReplyFn& reply) {
  if (!node.inBootloader) return;
  const auto fault = faults.failBlockTimes.find(command.address);
  if (fault != faults.failBlockTimes.end() && fault->second > 0) {
    // A count of 2 makes the first two attempts at this address fail unwritten; the third goes
    // through.
    --fault->second;
    reply(ErrorStatusFrame());
    return;
  }
  Bytes& flash = Flash(node);
  // The first test keeps the subtraction from wrapping. A 16-byte block 8 bytes before the end
  // passes it, then fails the second, as only 8 bytes are left.
  if (command.address > flash.size() || command.data.size() > flash.size() - command.address) {
    return;
  }
  std::copy(command.data.begin(), command.data.end(), flash.begin() + command.address);
  ++node.blocksWritten;
  reply(BuildBootReply(boot::kProgramBlock, node.bootloaderVersion, command.address));
}

void WriteImageFile(const std::string& path, const Bytes& flash, std::size_t length) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(length));
}

void HandleStartProgram(SimNode& node, const BootCommandView& command, FaultOptions& faults,
                        const ReplyFn& reply) {
  node.startCrcReceived = command.imageCrc;
  const Bytes& flash = Flash(node);
  // The sign is tested before the cast, which would turn -1 into a huge size. A length that does
  // not fit counts as 0: the CRC is skipped and an image file comes out empty.
  const bool lengthFits =
      command.imageLength >= 0 && static_cast<std::size_t>(command.imageLength) <= flash.size();
  const std::size_t length = lengthFits ? static_cast<std::size_t>(command.imageLength) : 0;
  node.startCrcMatched = lengthFits && Crc32(flash.data(), length) == command.imageCrc;
  if (!faults.imageOutputPath.empty()) WriteImageFile(faults.imageOutputPath, flash, length);
  // The bootloader is left even when the image is refused, so further blocks need a new
  // BootRequest first.
  node.inBootloader = false;
  // rejectImage changes only the answer; startCrcMatched still tells whether the CRC agreed.
  const bool accepted = node.startCrcMatched && !faults.rejectImage;
  reply(accepted ? BuildBootReply(boot::kStartProgram, node.bootloaderVersion, 0)
                 : ErrorStatusFrame());
}

}  // namespace

bool HandleBootSide(SimNode& node, ByteView datagram, FaultOptions& faults, const ReplyFn& reply) {
  // False leaves the datagram to the caller; past this line the result is true, even when no
  // answer goes out.
  if (datagram.size() < 3 || datagram[2] != job::kBootCommand) return false;
  const std::optional<BootCommandView> command = ParseBootCommand(datagram);
  if (!command || !command->crcValid) return true;
  switch (command->subCommand) {
    case boot::kBootRequest:
      if (faults.neverEnterBootloader) break;
      node.inBootloader = true;
      Flash(node);
      reply(BuildBootReply(boot::kBootRequest, node.bootloaderVersion, 0));
      break;
    case boot::kProgramBlock:
      HandleProgramBlock(node, *command, faults, reply);
      break;
    case boot::kStartProgram:
      HandleStartProgram(node, *command, faults, reply);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace varnok::sim
