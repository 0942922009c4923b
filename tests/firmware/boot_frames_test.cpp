// The bootloader frames byte by byte. Expected CRCs come from zlib, so the
// frames are checked against an implementation nobody here wrote.
#include "firmware/boot_frames.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>

namespace varnok {
namespace {

// Appends the little-endian CRC-32 of everything before it.
Bytes Sealed(Bytes frame) {
  // The outer call starts from the value zlib returns for a null buffer, its documented starting
  // value. The sum covers the two length bytes too, since the whole frame is passed.
  const auto crc = static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), frame.data(), static_cast<uInt>(frame.size())));
  // Shifting fixes the byte order whatever the host's own order is: a CRC of 0x11223344 is
  // appended as 44 33 22 11.
  for (int shift = 0; shift < 32; shift += 8)
    frame.push_back(static_cast<std::uint8_t>(crc >> shift));
  return frame;
}

TEST(BootFrames, BootRequest) {
  // The length field has its high byte first, while the ImageLength after it has its low byte
  // first. Length 10 counts what follows the field: two command bytes, four of ImageLength and
  // four of CRC, so the whole frame has 12 bytes.
  EXPECT_EQ(BuildBootRequest(0x00012344), Sealed({
                                              0x00, 0x0A,              // length 10
                                              0xD4,                    // BootCommand
                                              0xA9,                    // BootRequest
                                              0x44, 0x23, 0x01, 0x00,  // ImageLength
                                          }));
  // Without an image the length goes out as -1.
  EXPECT_EQ(BuildBootRequest(-1), Sealed({0x00, 0x0A, 0xD4, 0xA9, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(BootFrames, ProgramBlockOfFourBytes) {
  const Bytes data = {0x10, 0x20, 0x30, 0x40};
  const Bytes frame = BuildProgramBlock(0x02, 0x00012400, data);
  // 18 is 2 length bytes plus the 16 they announce. The 12 in n + 12 is made up of two command
  // bytes, the zero, the chip class, four address bytes and four CRC bytes.
  EXPECT_EQ(frame.size(), 18u);
  EXPECT_EQ(frame, Sealed({
                       0x00, 0x10,              // n + 12 = 16
                       0xD4, 0xA5,              // BootCommand, ProgramBlock
                       0x00,                    // always 0
                       0x02,                    // ChipClass
                       0x00, 0x24, 0x01, 0x00,  // block address
                       0x10, 0x20, 0x30, 0x40,  // data
                   }));
}

TEST(BootFrames, ProgramBlockOfAFullBlock) {
  Bytes data(boot::kMaxBlock);
  // The 8-bit counter wraps from 255 to 0, so the pattern repeats every 256 bytes.
  std::iota(data.begin(), data.end(), std::uint8_t{0});
  const Bytes frame = BuildProgramBlock(0x00, 0x0400, data);
  ASSERT_EQ(frame.size(), 1038u);
  // 1024 data bytes plus 12 give 1036, which is 0x040C. This is a length with a high byte that is
  // not zero, so swapped length bytes would show here.
  Bytes expected = {0x04, 0x0C, 0xD4, 0xA5, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(frame, Sealed(expected));
}

TEST(BootFrames, StartProgram) {
  // Length 14 is two command bytes, ImageLength, image CRC and the frame's own CRC. The image CRC
  // is plain payload here and is itself covered by the CRC that Sealed appends.
  EXPECT_EQ(BuildStartProgram(1028, 0xCAFEBABE), Sealed({
                                                     0x00, 0x0E,              // length 14
                                                     0xD4, 0xA7,              // StartProgram
                                                     0x04, 0x04, 0x00, 0x00,  // ImageLength
                                                     0xBE, 0xBA, 0xFE, 0xCA,  // image CRC
                                                 }));
}

TEST(BootFrames, ParsesTheThreeAnswers) {
  // 0xA9 answer: version 1.03.
  const auto hello = ParseBootReply(Bytes{0x00, 0x0A, 0xD5, 0x03, 0x01, 0xA9});
  // ASSERT rather than EXPECT, because the following checks dereference the optional.
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->subCommand, 0xA9);
  // The minor version comes before the major one in the frame, so 03 01 reads as 1.03.
  EXPECT_EQ(hello->versionMinor, 0x03);
  EXPECT_EQ(hello->versionMajor, 0x01);

  // The answer to ProgramBlock is the longer one: the block address starts at offset 8, low byte
  // first. The two 0x77 bytes before it show that the parser accepts any filler there.
  const auto ack =
      ParseBootReply(Bytes{0x00, 0x0A, 0xD5, 0x00, 0x00, 0xA5, 0x77, 0x77, 0x00, 0x24, 0x01, 0x00});
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->subCommand, 0xA5);
  EXPECT_EQ(ack->blockAddress, 0x00012400u);

  // Six bytes are enough for this answer although its length field says 10, so the parser must not
  // insist that the two agree.
  const auto started = ParseBootReply(Bytes{0x00, 0x0A, 0xD5, 0x00, 0x00, 0xA7});
  ASSERT_TRUE(started);
  EXPECT_EQ(started->subCommand, 0xA7);
}

TEST(BootFrames, ShortAnswersAreNothing) {
  // The four refusals are an empty buffer, an answer cut before its sub-command, a ProgramBlock
  // answer lacking the last address byte, and a frame whose third byte is not 0xD5.
  EXPECT_FALSE(ParseBootReply(Bytes{}));
  EXPECT_FALSE(ParseBootReply(Bytes{0x00, 0x0A, 0xD5, 0x03, 0x01}));
  EXPECT_FALSE(
      ParseBootReply(Bytes{0x00, 0x0A, 0xD5, 0x00, 0x00, 0xA5, 0x00, 0x00, 0x00, 0x24, 0x01}));
  EXPECT_FALSE(ParseBootReply(Bytes{0x00, 0x0A, 0x99, 0x03, 0x01, 0xA9})) << "not a BootReply";
}

TEST(BootFrames, BootReplyForTheNode) {
  // The version is passed as one number, 0x0103, and sent low byte first. Unlike the commands, the
  // reply ends without a CRC.
  EXPECT_EQ(BuildBootReply(0xA5, 0x0103, 0x00012400),
            (Bytes{0x00, 0x0A,                 // length 10
                   0xD5,                       // BootReply
                   0x03, 0x01,                 // version minor, major
                   0xA5,                       // sub-command answered
                   0x00, 0x00,                 // not examined
                   0x00, 0x24, 0x01, 0x00}));  // block address
}

TEST(BootFrames, TheNodeReadsEachCommand) {
  // From here on the builders feed the parser, so these checks prove that both sides agree; the
  // exact bytes are pinned down by the tests above.
  const auto request = ParseBootCommand(BuildBootRequest(1028));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->subCommand, 0xA9);
  EXPECT_EQ(request->imageLength, 1028);
  EXPECT_TRUE(request->crcValid);

  const Bytes data = {1, 2, 3, 4, 5};
  const Bytes blockFrame = BuildProgramBlock(7, 0x2000, data);
  const auto block = ParseBootCommand(blockFrame);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->subCommand, 0xA5);
  EXPECT_EQ(block->chipClass, 7);
  EXPECT_EQ(block->address, 0x2000u);
  // Comparing the whole range also shows that the data stop before the CRC. Five bytes make sure
  // that a block need not be a multiple of four long.
  EXPECT_EQ(Bytes(block->data.begin(), block->data.end()), data);
  EXPECT_TRUE(block->crcValid);

  const auto start = ParseBootCommand(BuildStartProgram(8, 0x12345678));
  ASSERT_TRUE(start);
  EXPECT_EQ(start->subCommand, 0xA7);
  EXPECT_EQ(start->imageLength, 8);
  EXPECT_EQ(start->imageCrc, 0x12345678u);
  EXPECT_TRUE(start->crcValid);
}

TEST(BootFrames, AnyChangedByteSpoilsTheCrc) {
  const Bytes frame = BuildProgramBlock(0, 0x400, Bytes{9, 8, 7, 6});
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (i < 2) continue;  // the length field decides where the CRC is
    Bytes damaged = frame;
    damaged[i] ^= 0x01;
    const auto command = ParseBootCommand(damaged);
    // Flipping the lowest bit turns 0xD4 into 0xD5 and 0xA5 into 0xA4, so the parser may refuse
    // the frame outright. Either outcome passes, and the && keeps an empty result from being
    // dereferenced.
    if (i == 2 || i == 3) {
      EXPECT_FALSE(command && command->crcValid) << "byte " << i;
    } else {
      // Damage elsewhere, the CRC bytes included, still yields a parsed command. A caller
      // therefore has to look at crcValid before acting on the fields.
      ASSERT_TRUE(command) << "byte " << i;
      EXPECT_FALSE(command->crcValid) << "byte " << i;
    }
  }
}

TEST(BootFrames, TheNodeIgnoresTruncatedOrUnknownCommands) {
  const Bytes request = BuildBootRequest(4);
  const Bytes start = BuildStartProgram(4, 0);
  const Bytes block = BuildProgramBlock(0, 0, Bytes{1, 2, 3, 4});
  // Each frame is cut by exactly one byte: their full sizes are 12, 16 and 18.
  EXPECT_FALSE(ParseBootCommand(ByteView(request).first(11)));
  EXPECT_FALSE(ParseBootCommand(ByteView(start).first(15)));
  EXPECT_FALSE(ParseBootCommand(ByteView(block).first(17)));
  EXPECT_FALSE(ParseBootCommand(Bytes{0x00, 0x01, 0xD4}));
  // This frame is as long as a valid BootRequest, so only the sub-command 0xA8 can be the reason
  // for refusing it.
  EXPECT_FALSE(ParseBootCommand(Bytes{0x00, 0x0A, 0xD4, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A length field too small for a ProgramBlock header.
  Bytes shortLength = block;
  // The low length byte was 16 for four data bytes. With 11 the data size, length minus 12, would
  // come out as -1.
  shortLength[1] = 11;
  EXPECT_FALSE(ParseBootCommand(shortLength));
}

}  // namespace
}  // namespace varnok
