// What the window reports to the dialog logic, and what it keeps quiet
// about: user actions raise events, the program's own changes do not.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "app/control_ids.h"
#include "app/fakes.h"
#include "ui/qt_settings_window.h"
#include "ui/spin_arrows.h"
#include "ui_test_support.h"

namespace varnok {
namespace {

using test::PressKey;
using Events = std::vector<std::string>;

// Tests here compare the whole event list, so an unexpected extra event fails as surely as a
// missing one. The window is not shown by default; tests that check visibility show it themselves.
class WindowEventsTest : public test::ApplicationTest {
 protected:
  template <typename Widget>
  Widget* Get(int id) {
    // Null when the control is missing or of another type. The failure is recorded with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    auto* widget = qobject_cast<Widget*>(window.Control(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
  }

  // The window keeps reporting to `recorder`, and `events` is an alias for its list, so both
  // `events` and `window` must be declared after it.
  test::RecordingEvents recorder;
  Events& events = recorder.events;
  QtSettingsWindow window{recorder};
};

TEST_F(WindowEventsTest, ButtonClicksReportTheirNumbers) {
  Get<QPushButton>(ctl::kDiscover)->click();
  Get<QPushButton>(ctl::kExit)->click();
  Get<QPushButton>(ctl::kUpdateUniverse)->click();
  EXPECT_EQ(events, (Events{"click 1000", "click 1", "click 1061"}));
}

TEST_F(WindowEventsTest, EnterInAnEditFieldDoesNothing) {
  auto* edit = Get<QLineEdit>(ctl::kBoardIp);
  edit->setText(QStringLiteral("10.0.0.1"));
  // Qt tells the main Return key from the keypad's Enter, so both are tried.
  PressKey(edit, Qt::Key_Return);
  PressKey(edit, Qt::Key_Enter);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(window.Text(ctl::kBoardIp), "10.0.0.1");
}

TEST_F(WindowEventsTest, EnterElsewherePressesExit) {
  // A check box, a sorted list, a plain list and a fader. None of them may keep the press to
  // itself: it has to end as a click on Exit, which is number 1.
  const int controls[] = {ctl::kGamma, ctl::kDeviceList, ctl::kMode1List, ctl::kFaders[3]};
  for (int id : controls) {
    SCOPED_TRACE(id);
    // Cleared on each round, so that every control has to produce its own click.
    events.clear();
    PressKey(window.Control(id), Qt::Key_Return);
    EXPECT_EQ(events, (Events{"click 1"}));
  }
}

TEST_F(WindowEventsTest, EnterOnAPushButtonPressesThatButton) {
  // The button that receives the key wins over Exit: one click, and not number 1.
  PressKey(Get<QPushButton>(ctl::kRefresh), Qt::Key_Return);
  EXPECT_EQ(events, (Events{"click 1043"}));
}

TEST_F(WindowEventsTest, EscapeAndTheCloseBoxClickTheHiddenButtonTwo) {
  window.show();
  // Escape has to work from an edit field as well as from a check box. With the close box that
  // makes three ways to the same click 2.
  PressKey(Get<QLineEdit>(ctl::kNetmask), Qt::Key_Escape);
  PressKey(Get<QCheckBox>(ctl::kOut1), Qt::Key_Escape);
  EXPECT_FALSE(window.close());  // the logic, not the window, decides to end it
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(events, (Events{"click 2", "click 2", "click 2"}));
}

TEST_F(WindowEventsTest, EndWindowClosesWithoutAnotherClick) {
  window.show();
  // The counterpart of close(): the logic ends the window here, so it really disappears and no
  // click 2 goes back to the logic.
  window.EndWindow();
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(events.empty());
}

TEST_F(WindowEventsTest, OnlyTheUsersTypingRaisesAnEdit) {
  window.SetText(ctl::kBoardIp, "192.168.1.5");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(window.Text(ctl::kBoardIp), "192.168.1.5");

  auto* edit = Get<QLineEdit>(ctl::kBoardIp);
  edit->setCursorPosition(edit->text().size());
  // QLineEdit inserts the text carried by the event, not the key code, which is why the character
  // is passed too.
  PressKey(edit, Qt::Key_7, QStringLiteral("7"));
  EXPECT_EQ(window.Text(ctl::kBoardIp), "192.168.1.57");
  PressKey(Get<QLineEdit>(ctl::kTmpPort), Qt::Key_1, QStringLiteral("1"));
  EXPECT_EQ(events, (Events{"edit 1001", "edit 1058"}));
}

TEST_F(WindowEventsTest, SettingTheSameTextLeavesTheFieldAlone) {
  auto* edit = Get<QLineEdit>(ctl::kServerIp);
  window.SetText(ctl::kServerIp, "10.0.0.9");
  // Cursor and modified flag serve as markers. QLineEdit::setText would move the first and clear
  // the second, so their survival shows that an equal text is not written again.
  edit->setCursorPosition(3);
  edit->setModified(true);
  window.SetText(ctl::kServerIp, "10.0.0.9");
  EXPECT_EQ(edit->cursorPosition(), 3);
  EXPECT_TRUE(edit->isModified());
  window.SetText(ctl::kServerIp, "");
  EXPECT_EQ(window.Text(ctl::kServerIp), "");
}

TEST_F(WindowEventsTest, OnlyTheUsersPickInTheDeviceListRaisesASelect) {
  window.ListAppend(ctl::kDeviceList, "B");
  window.ListAppend(ctl::kDeviceList, "A");
  window.ListSelect(ctl::kDeviceList, 0);
  window.ListSelect(ctl::kDeviceList, 1);
  window.ListClear(ctl::kDeviceList);
  window.ListAppend(ctl::kDeviceList, "A");
  window.ListAppend(ctl::kDeviceList, "B");
  // Appending, selecting and clearing by the program all stay silent, even where they change the
  // selection.
  EXPECT_TRUE(events.empty());

  PressKey(Get<QComboBox>(ctl::kDeviceList), Qt::Key_Down);  // from none to the first
  EXPECT_EQ(window.ListSelection(ctl::kDeviceList), 0);
  PressKey(Get<QComboBox>(ctl::kDeviceList), Qt::Key_Down);
  EXPECT_EQ(window.ListSelection(ctl::kDeviceList), 1);
  // The event carries the list's number but not the entry; the chosen index has to be read with
  // ListSelection.
  EXPECT_EQ(events, (Events{"select 1013", "select 1013"}));

  // The other lists are read by number only and report nothing.
  window.ListAppend(ctl::kSpeedList, "250K");
  window.ListAppend(ctl::kSpeedList, "500K");
  PressKey(Get<QComboBox>(ctl::kSpeedList), Qt::Key_Down);
  // Still the two events from the device list.
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(WindowEventsTest, DeviceListKeepsEntriesSortedAndOthersInArrivalOrder) {
  // Without regard to case the order is 0A, 0F, 1a, 1B, 1b. The last two texts are equal that way,
  // so 1B stays first because it arrived first; a case-sensitive sort would put 1B before 1a.
  for (const char* entry :
       {"00:1B 10.0.0.7", "00:0A 10.0.0.9", "00:1b 10.0.0.7", "00:0F 10.0.0.1", "00:1a 10.0.0.3"}) {
    window.ListAppend(ctl::kDeviceList, entry);
  }
  std::vector<std::string> shown;
  for (int i = 0; i < window.ListCount(ctl::kDeviceList); ++i) {
    shown.push_back(window.ListText(ctl::kDeviceList, i));
  }
  // Case does not matter; equal texts keep the order they came in.
  EXPECT_EQ(shown, (std::vector<std::string>{"00:0A 10.0.0.9", "00:0F 10.0.0.1", "00:1a 10.0.0.3",
                                             "00:1B 10.0.0.7", "00:1b 10.0.0.7"}));
  EXPECT_EQ(window.ListSelection(ctl::kDeviceList), -1);  // nothing picked yet

  window.ListAppend(ctl::kMode1List, "b");
  window.ListAppend(ctl::kMode1List, "a");
  // No sorting outside the device list: b was added first and stays first. An index past the end
  // or below zero gives an empty text.
  EXPECT_EQ(window.ListText(ctl::kMode1List, 0), "b");
  EXPECT_EQ(window.ListText(ctl::kMode1List, 1), "a");
  EXPECT_EQ(window.ListText(ctl::kMode1List, 2), "");
  EXPECT_EQ(window.ListText(ctl::kMode1List, -1), "");
}

// The logic's tests run against a fake window; it must order the device
// list as the real one does.
TEST_F(WindowEventsTest, TheFakeWindowSortsTheDeviceListLikeTheWindow) {
  testing::FakeWindow fake;
  // Both windows get the same entries in the same order. Mixed case and the underscore are there
  // because another comparison rule could place them differently.
  for (const char* entry : {"00:1B 10.0.0.7", "00:0a 10.0.0.9", "00:1b 10.0.0.8", "00:0F 10.0.0.1",
                            "00:1a 10.0.0.3", "00:_1 10.0.0.2"}) {
    window.ListAppend(ctl::kDeviceList, entry);
    fake.ListAppend(ctl::kDeviceList, entry);
  }
  std::vector<std::string> shown;
  for (int i = 0; i < window.ListCount(ctl::kDeviceList); ++i) {
    shown.push_back(window.ListText(ctl::kDeviceList, i));
  }
  // Compares the whole order, so a change to the sorting rule has to be made in the window and the
  // fake together.
  EXPECT_EQ(fake.lists[ctl::kDeviceList].entries, shown);
}

TEST_F(WindowEventsTest, SelectionFollowsItsEntryWhenOneIsInsertedBefore) {
  window.ListAppend(ctl::kDeviceList, "M");
  window.ListSelect(ctl::kDeviceList, 0);
  window.ListAppend(ctl::kDeviceList, "A");
  // M was selected at index 0; A sorts before it and pushes it to 1. An index remembered from
  // before an append may therefore name another entry.
  EXPECT_EQ(window.ListSelection(ctl::kDeviceList), 1);
  EXPECT_EQ(window.ListText(ctl::kDeviceList, 1), "M");
}

TEST_F(WindowEventsTest, SelectingOutsideTheListLeavesNoSelection) {
  for (int i = 0; i < 5; ++i) window.ListAppend(ctl::kMode2List, "mode " + std::to_string(i));
  window.ListSelect(ctl::kMode2List, 4);
  EXPECT_EQ(window.ListSelection(ctl::kMode2List), 4);
  EXPECT_EQ(window.Text(ctl::kMode2List), "mode 4");
  // With five entries the valid indexes are 0 to 4, so 5 is the first one past the end.
  for (int outside : {5, -1, 100}) {
    // Selected afresh each time, so that -1 can only come from the call that follows and not from
    // the previous round.
    window.ListSelect(ctl::kMode2List, 4);
    window.ListSelect(ctl::kMode2List, outside);
    EXPECT_EQ(window.ListSelection(ctl::kMode2List), -1) << outside;
  }
  window.ListClear(ctl::kMode2List);
  EXPECT_EQ(window.ListCount(ctl::kMode2List), 0);
  EXPECT_EQ(window.ListSelection(ctl::kMode2List), -1);
  EXPECT_TRUE(events.empty());
}

TEST_F(WindowEventsTest, ProgramSetTextsShowTheirStart) {
  window.SetText(ctl::kTmpPort, "a text longer than the field is wide");
  // With the cursor at 0 a text too long for the field shows its beginning instead of its end.
  EXPECT_EQ(Get<QLineEdit>(ctl::kTmpPort)->cursorPosition(), 0);
  window.ListAppend(ctl::kSpeedList, "250K");
  window.ListAppend(ctl::kSpeedList, "a long entry in a narrow list");
  window.ListSelect(ctl::kSpeedList, 1);
  // The list is an editable combo box with a line edit inside, and the same rule holds for that
  // field.
  EXPECT_EQ(Get<QComboBox>(ctl::kSpeedList)->lineEdit()->cursorPosition(), 0);
}

TEST_F(WindowEventsTest, FadersReportUserMovesOnly) {
  const int fader = ctl::kFaders[2];
  window.SetTrackRange(fader, 0, 255);
  // Setting the range and the position from the program raises no event, even though the value
  // changes.
  window.SetTrackPosition(fader, 255);
  EXPECT_EQ(window.TrackPosition(fader), 255);
  EXPECT_TRUE(events.empty());

  // Up moves the pointer towards the top, where the minimum is.
  PressKey(Get<QSlider>(fader), Qt::Key_Up);
  // QSlider normally raises its value on Up. Here the minimum is at the top, so one step up goes
  // from 255 to 254, and Home goes to 0.
  EXPECT_EQ(window.TrackPosition(fader), 254);
  PressKey(Get<QSlider>(fader), Qt::Key_Home);
  EXPECT_EQ(window.TrackPosition(fader), 0);
  EXPECT_EQ(events, (Events{"fader 1033", "fader 1033"}));
}

TEST_F(WindowEventsTest, SpinArrowsStepUpAndDown) {
  auto* subUni = Get<SpinArrows>(ctl::kSubUniSpin);
  // Up reports +1 and down -1, whether by mouse or by key. The arrows hold no value here; they
  // report a direction and leave the number to the logic.
  subUni->upArrow()->click();
  subUni->downArrow()->click();
  PressKey(Get<SpinArrows>(ctl::kUnivMsbSpin), Qt::Key_Down);
  PressKey(Get<SpinArrows>(ctl::kUnivMsbSpin), Qt::Key_Up);
  EXPECT_EQ(events, (Events{"spin 1044 +1", "spin 1044 -1", "spin 1045 -1", "spin 1045 +1"}));
  // Tab skips the arrows, although they act on keys that reach them.
  EXPECT_FALSE(subUni->focusPolicy() & Qt::TabFocus);
}

TEST_F(WindowEventsTest, TextsOfButtonsLabelsAndCheckBoxes) {
  window.SetText(ctl::kUploadFirmware, "Stop Upload");
  // The angle brackets must come back as typed, not be taken for markup.
  window.SetText(ctl::kStatusLine, "JOB 191, 22 bytes <OK>");
  window.SetChecked(ctl::kPostMbi, true);
  window.SetEnabled(ctl::kSetBoardIp, false);
  EXPECT_EQ(window.Text(ctl::kUploadFirmware), "Stop Upload");
  EXPECT_EQ(window.Text(ctl::kStatusLine), "JOB 191, 22 bytes <OK>");
  EXPECT_TRUE(window.IsChecked(ctl::kPostMbi));
  EXPECT_FALSE(window.IsChecked(ctl::kGamma));
  EXPECT_FALSE(window.Control(ctl::kSetBoardIp)->isEnabled());
  window.SetCaption("Pellion Zoridu Settings - fw.srec");
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Pellion Zoridu Settings - fw.srec"));
  EXPECT_TRUE(events.empty());
  // Unknown numbers are ignored.
  window.SetText(4242, "x");
  // Reading an unknown number gives the same answers as an empty control: no text and selection
  // -1.
  EXPECT_EQ(window.Text(4242), "");
  EXPECT_EQ(window.ListSelection(4242), -1);
}

TEST_F(WindowEventsTest, TheTimerTicksUntilStopped) {
  auto* timer = window.findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 100);
  EXPECT_FALSE(timer->isActive());

  window.StartTimer();
  QEventLoop loop;
  // Queued so that quit runs after the handlers called directly by the same timeout. The tick is
  // then recorded before the loop ends, and the next timeout is 100 ms away, which leaves exactly
  // one event.
  QObject::connect(timer, &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  // Allows 100 intervals; if the timer never fired, the loop would otherwise not return.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // guard against a dead timer
  loop.exec();
  EXPECT_EQ(events, (Events{"tick"}));
  window.StopTimer();
  EXPECT_FALSE(timer->isActive());
}

}  // namespace
}  // namespace varnok
