/*
 * Checks the frames that carry DMX commands to a node and its replies back, in both directions.
 * Commands use job code 0xD2 and replies 0xD3, and the byte after the code is a sub-command that
 * decides how the rest is laid out. A parsed command is one struct whose meaningful fields depend
 * on that sub-command, while a parsed reply is a variant that holds std::monostate when the bytes
 * are not a reply the code reads.
 */
#include "jobproto/dmx_frames.h"

#include <gtest/gtest.h>

#include <variant>

namespace varnok {
namespace {

TEST(DmxFramesTest, CommandBytes) {
  EXPECT_EQ(BuildGetAutoPatch(), (Bytes{0x00, 0x02, 0xD2, 0x01}));
  // The switch is sent as two equal bytes, FF FF for on and 00 00 for off.
  EXPECT_EQ(BuildDmxTest(true), (Bytes{0x00, 0x04, 0xD2, 0x03, 0xFF, 0xFF}));
  EXPECT_EQ(BuildDmxTest(false), (Bytes{0x00, 0x04, 0xD2, 0x03, 0x00, 0x00}));
  // Out 2 and Out 4 on.
  EXPECT_EQ(BuildSetOutputs(0x0A), (Bytes{0x00, 0x04, 0xD2, 0x04, 0x0F, 0x0A}));
  // Asking for the outputs and setting them share sub-command 4. The byte after it tells them
  // apart: 0x0F when setting, 0x00 when asking.
  EXPECT_EQ(BuildOutputsRequest(), (Bytes{0x00, 0x04, 0xD2, 0x04, 0x00, 0x00}));
}

TEST(DmxFramesTest, SetAutoPatchWithStartValues) {
  // List 1022 entry 4, list 1020 entry 0, 8 steps, 80 and 90, 250K with Gamma.
  const AutoPatchSettings settings{0x40, 8, 80, 90, 0x04};
  // Length 9 is the code, the sub-command, five settings bytes and two closing FF bytes. The
  // thresholds 80 and 90 appear as 0x50 and 0x5A.
  EXPECT_EQ(BuildSetAutoPatch(settings),
            (Bytes{0x00, 0x09, 0xD2, 0x02, 0x40, 0x08, 0x50, 0x5A, 0x04, 0xFF, 0xFF}));
}

TEST(DmxFramesTest, NodeReadsEveryCommandBack) {
  const auto get = ParseDmxCommand(BuildGetAutoPatch());
  ASSERT_TRUE(get.has_value());
  EXPECT_EQ(get->subCommand, 1);

  // Five different values, so two settings swapped by the builder or the parser would be noticed.
  const auto set = ParseDmxCommand(BuildSetAutoPatch({0x31, 1, 2, 3, 0x0D}));
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->subCommand, 2);
  EXPECT_EQ(set->settings.modes, 0x31);
  EXPECT_EQ(set->settings.bufferSteps, 1);
  EXPECT_EQ(set->settings.lowThreshold, 2);
  EXPECT_EQ(set->settings.highThreshold, 3);
  EXPECT_EQ(set->settings.flags, 0x0D);

  const auto test = ParseDmxCommand(BuildDmxTest(true));
  ASSERT_TRUE(test.has_value());
  EXPECT_EQ(test->subCommand, 3);
  // Sub-commands 3 and 4 deliver their two bytes raw in byte4 and byte5, named after their
  // positions in the frame; the settings struct belongs to sub-command 2.
  EXPECT_EQ(test->byte4, 0xFF);
  EXPECT_EQ(test->byte5, 0xFF);

  const auto outputs = ParseDmxCommand(BuildSetOutputs(0x05));
  ASSERT_TRUE(outputs.has_value());
  EXPECT_EQ(outputs->subCommand, 4);
  EXPECT_EQ(outputs->byte4, 0x0F);
  EXPECT_EQ(outputs->byte5, 0x05);
}

TEST(DmxFramesTest, TruncatedCommandsRejected) {
  for (const Bytes& frame :
       {BuildGetAutoPatch(), BuildSetAutoPatch({}), BuildDmxTest(true), BuildOutputsRequest()}) {
    // The uncut frame has to parse first, otherwise refusing its shorter forms would prove
    // nothing.
    ASSERT_TRUE(ParseDmxCommand(frame).has_value());
    for (std::size_t size = 0; size < frame.size(); ++size) {
      // The cut frames keep their original Length bytes, so the refusal has to come from the
      // number of bytes received.
      EXPECT_FALSE(ParseDmxCommand(ByteView(frame).first(size)).has_value())
          << int{frame[3]} << " cut to " << size;
    }
  }
  // 0xD3 marks a reply; with 0xD2 in its place these same bytes are the valid auto patch request.
  EXPECT_FALSE(ParseDmxCommand(Bytes{0x00, 0x02, 0xD3, 0x01}).has_value());
}

TEST(DmxReplyTest, AutoPatchSubReply) {
  // The minor firmware number comes before the major one. Two bytes follow that the test doesn't
  // look at, and the settings start at byte 8.
  const Bytes datagram = {0x00, 0x0B, 0xD3, 0x01, 0x07, 0x01, 0x00,
                          0x00, 0x31, 0x10, 0x20, 0x30, 0x0D};
  const DmxReply reply = ParseDmxReply(datagram);
  // Stops the test here if another alternative came back, because std::get would throw on it.
  ASSERT_TRUE(std::holds_alternative<AutoPatchReply>(reply));
  const auto& autoPatch = std::get<AutoPatchReply>(reply);
  EXPECT_EQ(autoPatch.firmwareMinor, 0x07);
  EXPECT_EQ(autoPatch.firmwareMajor, 0x01);
  // One byte holds two list choices: 0x31 has 1 in its low half and 3 in its high half.
  EXPECT_EQ(autoPatch.settings.modes & 0x0F, 1);  // list 1020: "1 - AutoAddressing"
  EXPECT_EQ(autoPatch.settings.modes >> 4, 3);    // list 1022: "3 - RX HW--> TX"
  EXPECT_EQ(autoPatch.settings.bufferSteps, 0x10);
  EXPECT_EQ(autoPatch.settings.lowThreshold, 0x20);
  EXPECT_EQ(autoPatch.settings.highThreshold, 0x30);
  // 0x0D is binary 1101: the low two bits give 1 and the next two are both set.
  EXPECT_EQ(autoPatch.settings.flags & 3, 1);    // "500K"
  EXPECT_TRUE(autoPatch.settings.flags & 0x04);  // Gamma
  EXPECT_TRUE(autoPatch.settings.flags & 0x08);  // Post MBI
}

TEST(DmxReplyTest, OutputsSubReply) {
  const Bytes datagram = {0x00, 0x05, 0xD3, 0x04, 0x05, 0x12, 0x0A};
  const DmxReply reply = ParseDmxReply(datagram);
  ASSERT_TRUE(std::holds_alternative<OutputsReply>(reply));
  const auto& outputs = std::get<OutputsReply>(reply);
  EXPECT_EQ(outputs.outputBits, 0x05);  // Out 1 and Out 3
  EXPECT_EQ(outputs.p, 0x12);
  EXPECT_EQ(outputs.c, 0x0A);
}

TEST(DmxReplyTest, BuildersRoundTrip) {
  const AutoPatchReply autoPatch{0x07, 0x01, {0x40, 8, 80, 90, 0x04}};
  const Bytes autoPatchBytes = BuildAutoPatchReply(autoPatch);
  EXPECT_EQ(autoPatchBytes,
            (Bytes{0x00, 0x0B, 0xD3, 0x01, 0x07, 0x01, 0x00, 0x00, 0x40, 0x08, 0x50, 0x5A, 0x04}));
  // std::get throws if the parse gave another alternative, which GoogleTest reports as a failure
  // of this test.
  const auto back = std::get<AutoPatchReply>(ParseDmxReply(autoPatchBytes));
  EXPECT_EQ(back.firmwareMinor, autoPatch.firmwareMinor);
  EXPECT_EQ(back.firmwareMajor, autoPatch.firmwareMajor);
  EXPECT_EQ(back.settings.modes, 0x40);
  EXPECT_EQ(back.settings.flags, 0x04);

  const Bytes outputsBytes = BuildOutputsReply({0x0F, 0x12, 0x0A});
  EXPECT_EQ(outputsBytes, (Bytes{0x00, 0x05, 0xD3, 0x04, 0x0F, 0x12, 0x0A}));
  const auto outputs = std::get<OutputsReply>(ParseDmxReply(outputsBytes));
  EXPECT_EQ(outputs.outputBits, 0x0F);
}

TEST(DmxReplyTest, ShortOrOtherRepliesGiveNothing) {
  const Bytes autoPatch = BuildAutoPatchReply({1, 7, {}});
  const Bytes outputs = BuildOutputsReply({5, 0x12, 0x0A});
  // Sizes 0 to 12 of a 13-byte reply; the last one lacks nothing but the flags byte.
  for (std::size_t size = 0; size < autoPatch.size(); ++size) {
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(ParseDmxReply(ByteView(autoPatch).first(size))))
        << size;
  }
  for (std::size_t size = 0; size < outputs.size(); ++size) {
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(ParseDmxReply(ByteView(outputs).first(size))))
        << size;
  }
  // Sub-reply 2 is not one the tool reads, however long.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      ParseDmxReply(Bytes{0x00, 0x0B, 0xD3, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
  // Same bytes under another job code.
  Bytes notDmx = outputs;
  // Length and sub-reply remain valid, so the refusal can come from nothing but the job code.
  notDmx[2] = 0xD5;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ParseDmxReply(notDmx)));
}

}  // namespace
}  // namespace varnok
