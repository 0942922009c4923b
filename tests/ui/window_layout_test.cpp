// The window built from its description: every control present, of the
// right kind, named for screen readers and placed in dialog units.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <map>
#include <set>

#include "app/control_ids.h"
#include "app/window_description.h"
#include "common/version.h"
#include "ui/qt_settings_window.h"
#include "ui/spin_arrows.h"
#include "ui_test_support.h"

namespace varnok {
namespace {

using test::RecordingEvents;

// Checks a settings window against the control table that describes it, and the table against
// literal values. Tests on this fixture start with a fresh recorder and window, then walk
// DialogControls() and ControlWidgets() side by side, so a table row and its widget must share one
// index. Places are computed with the window's own Units(), whose rounding is tested separately
// with fixed character sizes. The description tests need no window. Menu commands come back
// through the recorder as strings, and tests of visibility or focus must show the window first.
class WindowLayoutTest : public test::ApplicationTest {
 protected:
  // Declared before the window because members are built in order and destroyed in reverse: the
  // recorder exists when the window receives it and outlives it.
  RecordingEvents events;
  QtSettingsWindow window{events};
};

// Reads the text through Qt's accessibility interface, as a screen reader would. A widget without
// an interface yields a marker instead of an empty string, which would pass wherever the expected
// name or description is empty.
QString AccessibleText(QWidget* widget, QAccessible::Text kind) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible ? accessible->text(kind) : QStringLiteral("<no interface>");
}

// Maps a table kind to a widget class plus the properties that tell kinds of the same class apart.
// A null widget gives false, since qobject_cast passes null through. The three label kinds share
// one answer, so alignment plays no part in it.
bool HasKind(QWidget* widget, ControlKind kind) {
  switch (kind) {
    case ControlKind::kDefaultButton: {
      auto* button = qobject_cast<QPushButton*>(widget);
      // Both button kinds are QPushButton; only the default flag separates them.
      return button && button->isDefault();
    }
    case ControlKind::kButton: {
      auto* button = qobject_cast<QPushButton*>(widget);
      return button && !button->isDefault();
    }
    case ControlKind::kEdit:
      return qobject_cast<QLineEdit*>(widget) != nullptr;
    case ControlKind::kLabelLeft:
    case ControlKind::kLabelRight:
    case ControlKind::kLabelCentre:
      return qobject_cast<QLabel*>(widget) != nullptr;
    case ControlKind::kGroupBox:
      return qobject_cast<QGroupBox*>(widget) != nullptr;
    case ControlKind::kDropList:
    case ControlKind::kSortedDropList: {
      auto* list = qobject_cast<QComboBox*>(widget);
      // Both list kinds must be combo boxes with an editable text field; sorting is not looked at
      // here.
      return list && list->isEditable();
    }
    case ControlKind::kCheckBox:
      return qobject_cast<QCheckBox*>(widget) != nullptr;
    case ControlKind::kTrackBar: {
      auto* fader = qobject_cast<QSlider*>(widget);
      // A vertical QSlider normally has its minimum at the bottom; the inverted appearance puts it
      // at the top.
      return fader && fader->orientation() == Qt::Vertical &&
             fader->tickPosition() == QSlider::NoTicks && fader->invertedAppearance();
    }
    case ControlKind::kSpinButton:
      return qobject_cast<SpinArrows*>(widget) != nullptr;
  }
  // Reached only by a value outside the kinds listed above.
  return false;
}

TEST(DialogUnitsTest, ConvertsEachEdgeWithRounding) {
  // Average character width 6, height 13: x * 6 / 4 and y * 13 / 8.
  const DialogUnits units(6, 13);
  // The right edge is (355 + 60) * 6 / 4 = 622.5 -> 623, so the width is 623 - 533 = 90. Down the
  // side, 24.375 -> 24 and 47.125 -> 47 give 23.
  EXPECT_EQ(units.ToPixels(355, 15, 60, 14), QRect(533, 24, 90, 23));  // 532.5 -> 533
  EXPECT_EQ(units.ToPixelsX(432), 648);
  EXPECT_EQ(units.ToPixelsY(374), 608);  // 607.75
  // Edges are rounded on their own: 1.25 -> 1 and 2.5 -> 3 make a width of 2.
  EXPECT_EQ(DialogUnits(5, 11).ToPixels(1, 1, 1, 1), QRect(1, 1, 2, 2));
}

TEST_F(WindowLayoutTest, EveryControlHasItsKindTextAndPlace) {
  const std::vector<ControlSpec>& specs = DialogControls();
  // Stops the test on a mismatch, because the loop indexes both sequences with the same row.
  ASSERT_EQ(window.ControlWidgets().size(), specs.size());
  const DialogUnits& units = window.Units();
  for (std::size_t row = 0; row < specs.size(); ++row) {
    const ControlSpec& spec = specs[row];
    QWidget* widget = window.ControlWidgets()[row];
    SCOPED_TRACE("row " + std::to_string(row) + ", id " + std::to_string(spec.id) + " \"" +
                 spec.accessibleName + "\"");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), window.Client());
    EXPECT_TRUE(HasKind(widget, spec.kind));
    // Rows numbered kStatic have no number of their own to be looked up by, so they are checked by
    // row only.
    if (spec.id != ctl::kStatic) {
      EXPECT_EQ(window.Control(spec.id), widget);
      EXPECT_EQ(window.Text(spec.id), spec.text);
    }

    const QRect expected = units.ToPixels(spec.x, spec.y, spec.width, spec.height);
    const QRect actual = widget->geometry();
    // Corner, width and height are compared separately because the height rule differs for lists.
    EXPECT_EQ(actual.topLeft(), expected.topLeft());
    EXPECT_EQ(actual.width(), expected.width());
    const bool isList =
        spec.kind == ControlKind::kDropList || spec.kind == ControlKind::kSortedDropList;
    if (isList) {
      // The table's height is the open list's; the closed box is its natural height.
      EXPECT_LT(actual.height(), expected.height());
    } else {
      EXPECT_EQ(actual.height(), expected.height());
    }
  }
}

// Dialog units follow the font, so the fixed texts fit as they were laid out.
TEST_F(WindowLayoutTest, FixedTextsFitTheirControls) {
  const std::vector<ControlSpec>& specs = DialogControls();
  for (std::size_t row = 0; row < specs.size(); ++row) {
    const ControlSpec& spec = specs[row];
    QWidget* widget = window.ControlWidgets()[row];
    // The empty check must come before text.back() below, which needs at least one character.
    if (spec.text.empty() || spec.kind == ControlKind::kGroupBox) continue;
    SCOPED_TRACE(spec.text);
    // Where the ink of the text ends: its advance less the space after its last letter.
    const QString text = QString::fromStdString(spec.text);
    // A positive right bearing is blank space inside the advance: an advance of 50 with a bearing
    // of 1 leaves 49. A negative one means the last letter overhangs, and subtracting it widens
    // the result.
    const int textWidth = widget->fontMetrics().horizontalAdvance(text) -
                          widget->fontMetrics().rightBearing(text.back());
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      // The size hint also counts the tick box and its spacing, which the text width alone would
      // miss.
      EXPECT_LE(box->sizeHint().width(), box->width());
    } else if (qobject_cast<QPushButton*>(widget)) {
      // A button needs 4 pixels beyond its text.
      EXPECT_LE(textWidth + 4, widget->width());
    } else {
      EXPECT_LE(textWidth, widget->width() + 1);  // the last column is at most anti-aliasing
    }
  }
}

TEST_F(WindowLayoutTest, EveryControlIsNamedForScreenReaders) {
  const std::vector<ControlSpec>& specs = DialogControls();
  for (std::size_t row = 0; row < specs.size(); ++row) {
    const ControlSpec& spec = specs[row];
    QWidget* widget = window.ControlWidgets()[row];
    SCOPED_TRACE("id " + std::to_string(spec.id) + " \"" + spec.accessibleName + "\"");
    // Qt can derive a name from a widget's own text when none is set, so the name is read as
    // announced and not from the widget's property.
    EXPECT_EQ(AccessibleText(widget, QAccessible::Name).toStdString(), spec.accessibleName);
    EXPECT_EQ(AccessibleText(widget, QAccessible::Description).toStdString(),
              spec.accessibleDescription);
  }
}

// The names screen readers announce, control by control.
TEST(WindowDescriptionTest, NamesAndRolesOfTheControls) {
  // Maps a control number to its name and description. The values are spelled out here because the
  // window test compares widgets with the table and would accept a wrong name present in both.
  const std::map<int, std::pair<std::string, std::string>> expected = {
      {ctl::kExit, {"Exit", ""}},
      {ctl::kDiscover, {"Discover", ""}},
      {ctl::kUseTmpPort, {"Use this Port / IP and Refresh", ""}},
      {ctl::kGamma, {"Gamma", ""}},
      {ctl::kFirmwareGroup, {"Firmware Update", ""}},
      {ctl::kBoardIp, {"Board's IP Address", ""}},
      {ctl::kServerIp, {"Server's IP Address", ""}},
      {ctl::kGatewayIp, {"Gateway's IP Address", ""}},
      {ctl::kBroadcastIp, {"Board's Broadcast IP", ""}},
      {ctl::kNetmask, {"Board's NetMask", ""}},
      {ctl::kArtNetPort, {"ArtNet Port Number", ""}},
      {ctl::kArtNetUniverse, {"ArtNet Universe", ""}},
      {ctl::kBufferSteps, {"Buffer Steps", ""}},
      {ctl::kLowThreshold, {"S_BASSA", ""}},
      {ctl::kHighThreshold, {"S_ALTA", ""}},
      {ctl::kTmpPort, {"Tmp Port", ""}},
      {ctl::kDeviceList, {"Device list", ""}},
      {ctl::kMode1List, {"Mode 1", ""}},
      {ctl::kMode2List, {"Mode 2", ""}},
      {ctl::kSpeedList, {"Speed", ""}},
      {ctl::kSubUniSpin, {"Sub/Uni", ""}},
      {ctl::kUnivMsbSpin, {"Univ MSB", ""}},
      {ctl::kStatusLine, {"", "Status line"}},
      {ctl::kDumpLine, {"", "Dump line"}},
      {ctl::kMacLine, {"", "MAC line"}},
      {ctl::kVersionLine, {"", "Art-Net version line"}},
      {ctl::kRdmUidLine, {"", "RDM UID line"}},
      {ctl::kClockLine, {"", "Clock line"}},
      {ctl::kFirmwareVersionLine, {"", "Firmware version line"}},
      {ctl::kOutputsLine, {"", "Outputs line"}},
      {ctl::kBootloaderLine, {"", "Bootloader line"}},
      {ctl::kSubUniValue, {"0", "Sub/Uni value"}},
      {ctl::kUnivMsbValue, {"0", "Univ MSB value"}},
  };
  for (const auto& [id, nameAndRole] : expected) {
    const ControlSpec* spec = FindControl(id);
    // The assertion ends the test before a missing control is dereferenced.
    ASSERT_NE(spec, nullptr) << id;
    EXPECT_EQ(spec->accessibleName, nameAndRole.first) << id;
    EXPECT_EQ(spec->accessibleDescription, nameAndRole.second) << id;
  }
  for (int fader = 0; fader < 8; ++fader) {
    // Faders are indexed from 0 but named from 1: kFaders[0] is "Fader 1" and kFaders[7] is "Fader
    // 8".
    EXPECT_EQ(FindControl(ctl::kFaders[fader])->accessibleName,
              "Fader " + std::to_string(fader + 1));
  }
  // The shared static number is treated like an unknown one: the lookup gives null.
  EXPECT_EQ(FindControl(ctl::kStatic), nullptr);
  EXPECT_EQ(FindControl(4242), nullptr);
}

TEST(WindowDescriptionTest, ControlNumbersAreUniqueAndListsHaveTheirEntries) {
  std::set<int> seen;
  for (const ControlSpec& spec : DialogControls()) {
    if (spec.id == ctl::kStatic) continue;
    // insert() reports false in second when the number is already in the set, so a duplicate fails
    // at its second appearance.
    EXPECT_TRUE(seen.insert(spec.id).second) << spec.id;
  }
  // Vector equality also fixes the order and the count of the entries.
  EXPECT_EQ(ModeListEntries(),
            (std::vector<std::string>{"0 - RDM", "1 - AutoAddressing", "2 - FvwPkt - Invalid",
                                      "3 - RX HW--> TX", "4 - RX SW--> TX"}));
  EXPECT_EQ(SpeedListEntries(), (std::vector<std::string>{"250K", "500K"}));
}

TEST_F(WindowLayoutTest, OnlyTheThreeHiddenButtonsAreHidden) {
  // isVisible() is false for children of a window not yet shown, so without this the controls
  // expected to be visible would fail.
  window.show();
  const std::set<int> hidden = {ctl::kAnnulla, ctl::kSetClock, ctl::kTestBootloader};
  const std::vector<ControlSpec>& specs = DialogControls();
  for (std::size_t row = 0; row < specs.size(); ++row) {
    const bool shouldHide = hidden.count(specs[row].id) > 0;
    // The table's flag and the widget's real state are checked apart, so a flag that the window
    // ignores is noticed.
    EXPECT_EQ(specs[row].hidden, shouldHide) << specs[row].id;
    EXPECT_EQ(window.ControlWidgets()[row]->isVisible(), !shouldHide) << specs[row].id;
  }
}

TEST_F(WindowLayoutTest, WindowHasCaptionFixedSizeAndClientAreaBelowTheMenu) {
  EXPECT_EQ(window.windowTitle(), QString("Pellion Zoridu Settings - V") + kVersion);
  EXPECT_FALSE(window.windowIcon().isNull());
  const DialogUnits& units = window.Units();
  const QRect client = window.Client()->geometry();
  EXPECT_EQ(client.size(), QSize(units.ToPixelsX(432), units.ToPixelsY(374)));
  // QRect::bottom() is the last row inside the rectangle, hence the + 1: a menu bar at row 0 with
  // height 22 has bottom 21, and the client area starts at 22.
  EXPECT_EQ(client.top(), window.MenuBar()->geometry().bottom() + 1);
  EXPECT_EQ(window.size(), QSize(client.width(), client.bottom() + 1));
  // Equal minimum and maximum sizes are what keep the window from being resized.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  // The progress bar's geometry is taken from group box 1052 in client pixels.
  const QRect box = units.ToPixels(10, 245, 235, 70);
  // Right and bottom are one past the last pixel, so they are left + width and top + height, not
  // QRect::right() and bottom(). With 6 by 13 characters the result would be 15, 398, 368, 512,
  // where QRect::right() would give 367.
  EXPECT_EQ(window.ControlRect(ctl::kFirmwareGroup),
            (PixelRect{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()}));
  // An unknown number gives a default PixelRect.
  EXPECT_EQ(window.ControlRect(4242), PixelRect{});
}

TEST_F(WindowLayoutTest, MenusRaiseTheirCommands) {
  std::map<QString, QAction*> items;
  for (QAction* menu : window.MenuBar()->actions()) {
    // The key joins both texts with their ampersands kept, so a moved mnemonic changes the key
    // too.
    for (QAction* item : menu->menu()->actions()) items[menu->text() + " > " + item->text()] = item;
  }
  ASSERT_EQ(items.size(), 2u);
  // Indexing a map with an absent key adds a null pointer, which the assertions below catch before
  // trigger() is called.
  QAction* open = items[QStringLiteral("File > Open Firmware File")];
  QAction* about = items[QStringLiteral("? > Infor&mazioni su Varnok...")];
  ASSERT_NE(open, nullptr);
  ASSERT_NE(about, nullptr);
  open->trigger();
  about->trigger();
  // The recorder must hold exactly these two commands, in the order they were triggered.
  EXPECT_EQ(events.events, (std::vector<std::string>{"menu 32771", "menu 16"}));
}

TEST_F(WindowLayoutTest, TabVisitsTheFocusableControlsInTableOrder) {
  std::vector<QWidget*> expected;
  const std::vector<ControlSpec>& specs = DialogControls();
  for (std::size_t row = 0; row < specs.size(); ++row) {
    const ControlKind kind = specs[row].kind;
    // Labels, group boxes and spin arrows are left out, so a Tab stop on one of them makes the
    // visited list differ.
    const bool focusable = kind == ControlKind::kDefaultButton || kind == ControlKind::kButton ||
                           kind == ControlKind::kEdit || kind == ControlKind::kDropList ||
                           kind == ControlKind::kSortedDropList || kind == ControlKind::kCheckBox ||
                           kind == ControlKind::kTrackBar;
    if (focusable && !specs[row].hidden) expected.push_back(window.ControlWidgets()[row]);
  }
  window.show();
  window.activateWindow();
  QApplication::processEvents();  // the activation arrives as an event
  expected.front()->setFocus(Qt::OtherFocusReason);
  // focusWidget() is null while the application has no active window, so this also confirms that
  // the activation took effect.
  ASSERT_EQ(QApplication::focusWidget(), expected.front());

  std::vector<QWidget*> visited = {QApplication::focusWidget()};
  // One Tab more than is needed to reach the last control: with three controls A, B, C the visits
  // are A, B, C, A.
  for (std::size_t step = 1; step <= expected.size(); ++step) {
    test::PressKey(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  // Appended after the loop, because the loop takes its number of steps from expected.size().
  expected.push_back(expected.front());  // and round again
  EXPECT_EQ(visited, expected);
}

}  // namespace
}  // namespace varnok
