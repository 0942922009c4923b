/*
 * Checks the frames behind the DMX, output and auto-patch buttons byte for byte, and how the
 * node's answers reach the controls. Requests carry the code 0xD2 and replies 0xD3, each followed
 * by a sub-code that picks the meaning of the rest. Replies are believed only from a node that was
 * asked, so tests that expect values to be taken call AskNode first, with the address Receive uses
 * as its default sender.
 */
#include "app/control_ids.h"
#include "app/dialog_fixture.h"

namespace varnok::testing {
namespace {

using Dmx = DialogFixture;

TEST_F(Dmx, CommandFrames) {
  Start();
  SetTarget("10.0.0.5");
  dialog().OnClick(ctl::kGetAutoPatch);
  EXPECT_EQ(LastSent().bytes, B({0x00, 0x02, 0xD2, 0x01}));
  // Test and stop share sub-code 3 and differ only in the last two bytes, all ones against all
  // zeros.
  dialog().OnClick(ctl::kDmxTest);
  EXPECT_EQ(LastSent().bytes, B({0x00, 0x04, 0xD2, 0x03, 0xFF, 0xFF}));
  dialog().OnClick(ctl::kDmxStop);
  EXPECT_EQ(LastSent().bytes, B({0x00, 0x04, 0xD2, 0x03, 0x00, 0x00}));
  // Output 1 is bit 0, so outputs 2 and 4 give 0x02 + 0x08 = 0x0A in the last byte.
  window_.checks[ctl::kOut2] = true;
  window_.checks[ctl::kOut4] = true;
  dialog().OnClick(ctl::kSetOutputs);
  EXPECT_EQ(LastSent().bytes, B({0x00, 0x04, 0xD2, 0x04, 0x0F, 0x0A}));
}

TEST_F(Dmx, SetAutoPatchWithTheStartValuesAfterYesAndNothingAfterNo) {
  Start();
  SetTarget("10.0.0.5");
  window_.answers = {MessageAnswer::kNo};
  dialog().OnClick(ctl::kSetAutoPatch);
  EXPECT_TRUE(transport_.sent.empty());
  ASSERT_EQ(window_.messages.size(), 1u);
  const MessageBoxRequest& box = window_.messages[0];
  EXPECT_EQ(box.text, "Are you sure you want to\nstart the AutoPatcher ?");
  EXPECT_EQ(box.caption, "AutoPatcher");
  EXPECT_EQ(box.icon, MessageIcon::kQuestion);
  EXPECT_EQ(box.buttons, MessageButtons::kYesNo);
  EXPECT_TRUE(box.aboveAllWindows);
  // The queued No was used up by the first click, and the fake answers Yes once the queue is
  // empty.
  dialog().OnClick(ctl::kSetAutoPatch);
  EXPECT_EQ(LastSent().bytes,
            B({0x00, 0x09, 0xD2, 0x02, 0x40, 0x08, 0x50, 0x5A, 0x04, 0xFF, 0xFF}));
}

TEST_F(Dmx, SetAutoPatchUsesStoredTextsAndListSelectionsAsTheyAre) {
  Start();
  window_.texts[ctl::kBoardIp] = "10.0.0.5";
  // Numbers are cut to one byte and text that is no number counts as 0: 300 is 0x12C and goes out
  // as 0x2C, "abc" as 0x00.
  window_.texts[ctl::kBufferSteps] = "300";
  window_.texts[ctl::kLowThreshold] = "abc";
  window_.checks[ctl::kPostMbi] = true;   // clicked, but no handler took it yet
  dialog().OnClick(ctl::kDiscover);       // takes the fields (Post MBI included)
  // The frame must use the value Discover stored, not the box as it looks now. Its last option
  // byte is speed 3 + gamma 4 + Post MBI 8 = 0x0F.
  window_.checks[ctl::kPostMbi] = false;  // clicked again, not taken
  window_.ListSelect(ctl::kMode1List, -1);
  window_.ListSelect(ctl::kSpeedList, -1);
  dialog().OnClick(ctl::kSetAutoPatch);
  // Mode 1 without selection: 4 * 16 - 1; speed without selection: 3.
  EXPECT_EQ(LastSent().bytes,
            B({0x00, 0x09, 0xD2, 0x02, 0x3F, 0x2C, 0x00, 0x5A, 0x0F, 0xFF, 0xFF}));
  window_.ListSelect(ctl::kMode1List, 2);
  window_.ListSelect(ctl::kMode2List, -1);
  dialog().OnClick(ctl::kSetAutoPatch);
  // Mode 2 fills the high half and mode 1 the low: -1 * 16 + 2 = -14, which is 0xF2 in one byte.
  EXPECT_EQ(LastSent().bytes[4], 0xF2);
}

TEST_F(Dmx, AutoPatchReplySelectsListsAtOnceAndTextsOnTheNextTick) {
  Start();
  AskNode("192.168.0.10");  // the replies' sender
  // The version's minor byte comes before the major. In 0x31 the low half selects mode 1 entry 1
  // and the high half mode 2 entry 3; 0x0D is speed 1 with the gamma (4) and Post MBI (8) bits
  // set.
  Receive(B({0, 11, 0xD3, 0x01, 0x07, 0x01, 0, 0, 0x31, 12, 70, 95, 0x0D}));
  EXPECT_EQ(window_.Text(ctl::kFirmwareVersionLine), "Fw Ver 1.07");
  EXPECT_EQ(window_.ListSelection(ctl::kMode1List), 1);
  EXPECT_EQ(window_.ListSelection(ctl::kMode2List), 3);
  EXPECT_EQ(window_.ListSelection(ctl::kSpeedList), 1);
  // Still the start value: the text fields wait for the tick, unlike the lists.
  EXPECT_EQ(window_.Text(ctl::kBufferSteps), "8");
  dialog().OnTimerTick();
  EXPECT_EQ(window_.Text(ctl::kBufferSteps), "12");
  EXPECT_EQ(window_.Text(ctl::kLowThreshold), "70");
  EXPECT_EQ(window_.Text(ctl::kHighThreshold), "95");
  EXPECT_TRUE(window_.IsChecked(ctl::kGamma));
  EXPECT_TRUE(window_.IsChecked(ctl::kPostMbi));
  // Indexes past the lists' ends leave them without a selection.
  Receive(B({0, 11, 0xD3, 0x01, 0x07, 0x01, 0, 0, 0x75, 12, 70, 95, 0x02}));
  // 0x75 asks for entry 5 in mode 1 and 7 in mode 2, and 0x02 for speed entry 2.
  EXPECT_EQ(window_.ListSelection(ctl::kMode1List), -1);
  EXPECT_EQ(window_.ListSelection(ctl::kMode2List), -1);
  EXPECT_EQ(window_.ListSelection(ctl::kSpeedList), -1);
}

TEST_F(Dmx, OutputsReplyShowsEverythingAtOnce) {
  Start();
  AskNode("192.168.0.10");  // the replies' sender
  // Never passed to OnUserEdit, so the stored netmask stays empty. Showing the stored values at
  // once overwrites this text, which the last check relies on.
  window_.texts[ctl::kNetmask] = "typed but not taken";
  // 0x05 has bits 0 and 2 set, so outputs 1 and 3 are checked. The two bytes after it appear in
  // hex on the outputs line.
  Receive(B({0, 5, 0xD3, 0x04, 0x05, 0x12, 0x0A}));
  EXPECT_EQ(window_.Text(ctl::kOutputsLine), "P12 C0A");
  EXPECT_TRUE(window_.IsChecked(ctl::kOut1));
  EXPECT_FALSE(window_.IsChecked(ctl::kOut2));
  EXPECT_TRUE(window_.IsChecked(ctl::kOut3));
  EXPECT_FALSE(window_.IsChecked(ctl::kOut4));
  EXPECT_EQ(window_.Text(ctl::kNetmask), "");
}

// The form every other place that shows a firmware version follows
// (common/version_text.h): the major in hex without leading zeros.
TEST_F(Dmx, FirmwareVersionLineWritesBothBytesInHex) {
  struct Case {
    std::uint8_t major, minor;
    const char* line;
  };
  Start();
  AskNode("192.168.0.10");
  for (const Case& c : {Case{1, 0x07, "Fw Ver 1.07"}, Case{0x0A, 0x10, "Fw Ver A.10"},
                        Case{0x12, 0x05, "Fw Ver 12.05"}}) {
    // The minor is always two digits, and the major 0x12 is written as 12, not as decimal 18.
    Receive(B({0, 11, 0xD3, 0x01, c.minor, c.major, 0, 0, 0x31, 12, 70, 95, 0x0D}));
    EXPECT_EQ(window_.Text(ctl::kFirmwareVersionLine), c.line);
  }
}

TEST_F(Dmx, OtherAndShortSubRepliesChangeOnlyTheLines) {
  Start();
  Receive(B({0, 2, 0xD3, 0x02}));
  EXPECT_EQ(window_.Text(ctl::kStatusLine), "JOB 211, 4 bytes");
  EXPECT_EQ(window_.Text(ctl::kDumpLine), "00 02 D3 02 ");
  // The length of 4 matches the 6 bytes, so no mismatch is involved; the reply is simply too short
  // for its sub-code.
  Receive(B({0, 4, 0xD3, 0x04, 0x05, 0x12}));  // sub-reply 4 needs 7 bytes
  EXPECT_EQ(window_.Text(ctl::kOutputsLine), "");
  EXPECT_FALSE(window_.IsChecked(ctl::kOut1));
  Receive(B({0, 9, 0xD3, 0x01, 0x07, 0x01, 0, 0, 0x31, 12, 70}));  // sub-reply 1 needs 13
  EXPECT_EQ(window_.Text(ctl::kFirmwareVersionLine), "");
  EXPECT_FALSE(dialog().state().refreshPending);
}

}  // namespace
}  // namespace varnok::testing
