/*
 * Follows the dialog from Initialise() to CloseSequence() and checks what each end leaves behind
 * in the window, the transport and the settings file. Start-up loads two stored texts, board IP
 * and temporary port, fills the controls and starts the timer. A button or Escape merely marks the
 * window as ended; the tests then call CloseSequence(), which writes the texts back and releases
 * the rest. What gets written depends on when the dialog last took the texts from the fields.
 */
#include "app/control_ids.h"
#include "app/dialog_fixture.h"

namespace varnok::testing {
namespace {

using Lifecycle = DialogFixture;

TEST_F(Lifecycle, InitialisationFillsListsFadersAndDefaults) {
  Start();
  EXPECT_EQ(window_.ListCount(ctl::kMode1List), 5);
  EXPECT_EQ(window_.ListText(ctl::kMode1List, 4), "4 - RX SW--> TX");
  EXPECT_EQ(window_.ListSelection(ctl::kMode1List), 0);
  EXPECT_EQ(window_.ListSelection(ctl::kMode2List), 4);
  EXPECT_EQ(window_.ListText(ctl::kSpeedList, 1), "500K");
  EXPECT_EQ(window_.ListSelection(ctl::kSpeedList), 0);
  for (int fader : ctl::kFaders) {
    EXPECT_EQ(window_.trackRanges[fader], std::make_pair(0, 255));
    EXPECT_EQ(window_.trackPositions[fader], 255);
  }
  EXPECT_EQ(window_.Text(ctl::kBufferSteps), "8");
  EXPECT_EQ(window_.Text(ctl::kLowThreshold), "80");
  EXPECT_EQ(window_.Text(ctl::kHighThreshold), "90");
  EXPECT_TRUE(window_.IsChecked(ctl::kGamma));
  EXPECT_FALSE(window_.IsChecked(ctl::kPostMbi));
  EXPECT_EQ(window_.Text(ctl::kSubUniValue), "0");
  EXPECT_EQ(window_.Text(ctl::kUnivMsbValue), "0");
  EXPECT_EQ(window_.Text(ctl::kBoardIp), "");
  EXPECT_TRUE(window_.timerRunning);
  EXPECT_EQ(dialog().state().anPort, 6454);
  // The image object exists from start-up, with length -1 while no file has been loaded.
  // CloseSequence() releases it, after which the pointer is null.
  ASSERT_NE(dialog().state().firmwareImage, nullptr);
  EXPECT_EQ(dialog().state().firmwareImage->length, -1);
}

TEST_F(Lifecycle, SettingsFileTextsAreShownAndSetTheFirstDestination) {
  WriteSettingsFile(
      B({12, '1', '9', '2', '.', '1', '6', '8', '.', '0', '.', '1', '0', 4, '6', '4', '5', '4'}));
  Start();
  EXPECT_EQ(window_.Text(ctl::kBoardIp), "192.168.0.10");
  EXPECT_EQ(window_.Text(ctl::kTmpPort), "6454");
  ASSERT_TRUE(dialog().state().lastSend);
  EXPECT_EQ(dialog().state().lastSend->address, 0xC0A8000Au);
  EXPECT_EQ(dialog().state().lastSend->port, 6454);
}

// Other tools kept the Enter of the field, or spaces around it.
TEST_F(Lifecycle, StoredTextsLoseTheirSurroundingWhiteSpace) {
  WriteSettingsFile(EncodeSettings({" 10.0.0.16\r\n", "\t6454 "}));
  Start();
  EXPECT_EQ(window_.Text(ctl::kBoardIp), "10.0.0.16");
  EXPECT_EQ(window_.Text(ctl::kTmpPort), "6454");
  // A command is sent as well because a target with a leading space is refused as "Invalid IP". A
  // frame without a message shows that the trimmed text, not just the displayed one, is in use.
  dialog().OnClick(ctl::kDmxTest);
  EXPECT_TRUE(window_.messages.empty());
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(LastSent().address, 0x0A000010u);
}

TEST_F(Lifecycle, WithoutSettingsFileTheFirstCloseCreatesIt) {
  Start();
  window_.texts[ctl::kBoardIp] = "10.0.0.7";
  // Exit takes the shown texts before it ends the window, so the address placed in the field a
  // line earlier reaches the file. The empty port is stored as a lone zero length.
  dialog().OnClick(ctl::kExit);
  EXPECT_TRUE(window_.ended);
  dialog().CloseSequence();
  EXPECT_EQ(ReadSettingsFile(), B({8, '1', '0', '.', '0', '.', '0', '.', '7', 0}));
  EXPECT_FALSE(window_.timerRunning);
  EXPECT_EQ(transport_.stops, 1);
  EXPECT_FALSE(transport_.open);
  EXPECT_EQ(dialog().state().firmwareImage, nullptr);
}

TEST_F(Lifecycle, EscapeSavesTheTextsLastTakenNotTheShownOnes) {
  Start();
  Type(ctl::kBoardIp, "10.0.0.1");
  dialog().OnClick(ctl::kGetAutoPatch);  // does not take the fields
  dialog().OnClick(ctl::kDiscover);      // takes them
  // Changes the field after Discover took 10.0.0.1. Escape ends the window without taking the
  // fields, so the file must hold the older address; Exit would have stored 10.0.0.2.
  window_.texts[ctl::kBoardIp] = "10.0.0.2";
  dialog().OnClick(ctl::kAnnulla);
  EXPECT_TRUE(window_.ended);
  dialog().CloseSequence();
  EXPECT_EQ(ReadSettingsFile(), B({8, '1', '0', '.', '0', '.', '0', '.', '1', 0}));
}

TEST_F(Lifecycle, FailedOpeningShowsOneMessageAndStillWritesTheFile) {
  transport_.openSucceeds = false;
  // The dialog is built by hand here because the test needs to see Initialise() return false.
  // CloseSequence() must still work in that state: it writes two empty texts and does not stop a
  // transport that never opened.
  dialog_ =
      std::make_unique<SettingsDialog>(window_, transport_, clock_, PortConfig{}, settingsPath_);
  EXPECT_FALSE(dialog_->Initialise());
  dialog_->CloseSequence();
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].text, "Impossibile aprire il Socket.");
  EXPECT_EQ(window_.messages[0].caption, "Varnok");
  EXPECT_FALSE(window_.timerRunning);
  EXPECT_EQ(transport_.stops, 0);  // nothing to stop
  EXPECT_EQ(ReadSettingsFile(), B({0, 0}));
}

TEST_F(Lifecycle, UnboundPortIsReportedInTheStatusLine) {
  // Opening succeeds but the reply port is not bound. Start-up carries on and reports it in the
  // status line.
  transport_.bound = false;
  Start();
  EXPECT_EQ(window_.Text(ctl::kStatusLine),
            "Port 9999 is in use by another program: replies cannot arrive.");
}

TEST_F(Lifecycle, TickShowsFieldsBeforeItSelectsTheDevice) {
  Start();
  SetTarget("192.168.0.10");  // the settings reply's sender
  std::vector<std::string> order;
  transport_.eventLog = &order;
  // This reply leaves a device selection pending and the settings reply after it leaves a refresh
  // pending. One tick has to serve both, and the flags at the end must be down.
  Receive(B({0, 11, 0xBF, 0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 192, 168, 0, 10}));
  // A settings reply stored new texts: the tick shows them, then selects.
  Receive(B({0, 41, 0xCD, 0x5A, 0,   0,   0, 0,   0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0,
             0, 0,  0,    255,  255, 255, 0, 192, 168,  0,    255,  0x36, 0x19}));
  // Drops the writes made while the replies were handled, so the front entry is the first write of
  // the tick itself. Entries have the form id=text.
  window_.setTextLog.clear();
  dialog().OnTimerTick();
  ASSERT_FALSE(window_.setTextLog.empty());
  EXPECT_EQ(window_.setTextLog.front(), "1004=---");  // ShowFields ran first
  EXPECT_EQ(dialog().state().fields.targetIp, "192.168.0.10");
  EXPECT_FALSE(dialog().state().autoSelectPending);
  EXPECT_FALSE(dialog().state().refreshPending);
}

TEST_F(Lifecycle, AboutItemOpensTheAboutBox) {
  Start();
  dialog().OnMenuCommand(ctl::kSysAbout);
  // A count rather than a flag, so opening the box twice would fail as well.
  EXPECT_EQ(window_.aboutShown, 1);
}

}  // namespace
}  // namespace varnok::testing
