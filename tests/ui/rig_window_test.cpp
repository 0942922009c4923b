// The rig window over its model, with the work recorded instead of done:
// filter, sorting, what the buttons ask for, and what it remembers.
#include "ui/rig_window.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>

#include "support/recording_rig_operations.h"
#include "support/window_driving.h"
#include "ui/artnet_patch_dialog.h"
#include "ui/artnet_rename_dialog.h"
#include "ui/rig_rows_found.h"
#include "ui/rig_table_model.h"
#include "ui/ui_test_support.h"

namespace varnok {
namespace {

// Settings and a poll reply are enough for the row to read "online", which the filter test relies
// on. No outputs or AutoPatch reply is set.
rig::NodeRecord Node(std::uint8_t macLast, Ipv4 address, const std::string& name) {
  rig::NodeRecord node;
  node.mac = {0x00, 0x50, 0xC2, 0x00, 0x00, macLast};
  node.address = address;
  node.settings = SettingsReply{};
  node.settings->mac = node.mac;
  ArtPollReplyInfo poll;
  poll.longName = name;
  node.poll = poll;
  return node;
}

// Another maker's node with a bind of two outputs.
rig::ArtNetNode Standard(Ipv4 address) {
  // The two port addresses differ only in the universe: 0x010 is Net 0, Sub-Net 1, Universe 0, and
  // 0x011 is Universe 1 beside it. The patch test starts from these values.
  rig::ArtNetNode node;
  node.mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  node.address = address;
  node.shortName = "Dimmer";
  node.ports = {{1, 1, true, 0x010, false}, {1, 2, true, 0x011, false}};
  return node;
}

// Feeds the model three nodes in an order that differs from the sorted one: model rows 0, 1 and 2
// are .10, .2 and .3, while the window shows rows 1, 2, 0. A test that mixes up view rows and
// model rows therefore fails. The windows are locals of the tests, so they go before the model and
// the operations they refer to.
class RigWindowTest : public test::ApplicationTest {
 protected:
  RigWindowTest() {
    // This must come before a window is built, because Qt applies a new path only to QSettings
    // objects created afterwards. Each test gets its own empty directory, so nothing remembered in
    // one test reaches the next.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    model_.BeginRefresh();
    model_.Seen(Node(0x12, 0x7F00000A, "Truss"), now_);
    model_.Seen(Node(0x10, 0x7F000002, "Stage left"), now_);
    model_.Seen(Node(0x11, 0x7F000003, "Stage right"), now_);
    // The argument is worked out before EndRefresh runs, from the rows marked with the latest
    // refresh.
    model_.EndRefresh(test::FoundRows(model_));
  }
  QTemporaryDir settingsDir_;
  QDateTime now_ = QDateTime::currentDateTime();
  RigTableModel model_;
  test::RecordingRigOperations operations_;
};

TEST_F(RigWindowTest, SortsByAddressAndFiltersOnEveryColumn) {
  RigWindow window(model_, operations_);
  QSortFilterProxyModel* proxy = window.proxy();
  ASSERT_EQ(proxy->rowCount(), 3);
  EXPECT_EQ(proxy->index(0, RigTableModel::kIp).data().toString(), "127.0.0.2");
  EXPECT_EQ(proxy->index(2, RigTableModel::kIp).data().toString(), "127.0.0.10");
  struct Case {
    const char* text;
    int rows;
  };
  // The same window takes the texts one after another, and the empty one at the end must bring all
  // three rows back. "stage" in lower case finds "Stage left" and "Stage right".
  for (const Case& c : {Case{"stage", 2}, Case{"00:50:C2:00:00:12", 1}, Case{"127.0.0.3", 1},
                        Case{"online", 3}, Case{"nothing like it", 0}, Case{"", 3}}) {
    window.filter()->setText(c.text);
    EXPECT_EQ(proxy->rowCount(), c.rows) << c.text;
  }
}

TEST_F(RigWindowTest, ActionsAskForTheSelectedRowsOfTheModel) {
  RigWindow window(model_, operations_);
  EXPECT_FALSE(window.upgradeButton()->isEnabled()) << "nothing selected";
  window.refreshButton()->click();
  // The view shows 127.0.0.2 first, model row 1.
  window.table()->selectRow(0);
  EXPECT_TRUE(window.upgradeButton()->isEnabled());
  // Selected rows are reported as model rows, so view row 0 comes back as 1.
  EXPECT_EQ(window.SelectedRows(), std::vector<int>{1});
  window.openButton()->click();
  emit window.table()->doubleClicked(window.proxy()->index(2, RigTableModel::kName));
  EXPECT_EQ(operations_.calls, (std::vector<std::string>{"refresh", "open 1", "open 0"}));

  // The flag is set before the notice, which carries no value itself.
  operations_.busy = true;
  operations_.busyChanged();
  EXPECT_FALSE(window.refreshButton()->isEnabled());
  EXPECT_FALSE(window.upgradeButton()->isEnabled());
  EXPECT_TRUE(window.cancelButton()->isEnabled());
  operations_.status("Upgrading 1 node(s)…");
  EXPECT_EQ(window.statusLine()->text(), "Upgrading 1 node(s)…");
}

TEST_F(RigWindowTest, ColumnWidthsAndAutoRefreshAreRememberedAndAutoRefreshIsOffAtFirst) {
  {
    // The first window is hidden and destroyed before the second is built, so the width of 333 and
    // the ticked box can reach the second only through what was stored.
    RigWindow window(model_, operations_);
    EXPECT_FALSE(window.autoRefreshBox()->isChecked());
    window.table()->horizontalHeader()->resizeSection(RigTableModel::kName, 333);
    window.autoRefreshBox()->setChecked(true);
    window.show();
    window.hide();
  }
  RigWindow again(model_, operations_);
  EXPECT_EQ(again.table()->horizontalHeader()->sectionSize(RigTableModel::kName), 333);
  EXPECT_TRUE(again.autoRefreshBox()->isChecked());
}

// A first open (no size of the user's own) shows every column of a row and
// many rows, within the screen; the columns narrow when the screen is small.
TEST_F(RigWindowTest, TheFirstOpenShowsEveryColumnAndManyRowsWithinTheScreen) {
  // The three nodes of the fixture do not answer this refresh, so their rows stay beside the 30
  // new ones, with the long "not answering" text in the State column. The new MACs end in 0x20 to
  // 0x3D and clash with none of them.
  model_.BeginRefresh();
  for (std::uint8_t i = 0; i < 30; ++i) {
    model_.Seen(Node(static_cast<std::uint8_t>(0x20 + i), 0x7F000100u + i, "Bar"), now_);
  }
  model_.EndRefresh(test::FoundRows(model_));
  RigWindow window(model_, operations_);
  window.show();
  // Lets pending layout and resize events run before the sizes are measured.
  QApplication::processEvents();
  const QHeaderView* header = window.table()->horizontalHeader();
  const int viewport = window.table()->viewport()->width();
  for (int column = 0; column < RigTableModel::kColumnCount; ++column) {
    EXPECT_GE(header->sectionViewportPosition(column), 0) << column;
    EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), viewport)
        << RigTableModel::ColumnTitle(column).toStdString() << " is cut off";
  }
  const QRect screen = window.screen()->availableGeometry();
  // The frame's size counts the title bar and borders too, so the whole window has to fit, not
  // just its contents.
  EXPECT_LE(window.frameGeometry().width(), screen.width());
  EXPECT_LE(window.frameGeometry().height(), screen.height());
  const int rowHeight = window.table()->verticalHeader()->defaultSectionSize();
  // Integer division counts whole rows only: with rows 24 pixels high, a viewport of 287 pixels
  // gives 11 and fails, while 288 gives 12.
  EXPECT_GE(window.table()->viewport()->height() / rowHeight, 12) << "rows shown";
  EXPECT_TRUE(operations_.calls.empty()) << "a table with rows needs no refresh to open";
}

// Opened empty, the window fills itself: a refresh once, at the first open.
TEST_F(RigWindowTest, AnEmptyRigWindowRefreshesWhenFirstOpened) {
  RigTableModel empty;
  RigWindow window(empty, operations_);
  EXPECT_TRUE(operations_.calls.empty()) << "nothing before it is shown";
  window.show();
  // No events are processed in between, so the refresh has to be asked for within show() itself.
  EXPECT_EQ(operations_.calls, std::vector<std::string>{"refresh"});
  // The recorded refresh fed no rows, so the table is still empty at the second show. It is the
  // first opening that counts, not emptiness alone.
  window.hide();
  window.show();
  EXPECT_EQ(operations_.calls, std::vector<std::string>{"refresh"}) << "only the first open";
}

// Enter on a row opens it in the main window, as Open in Main Window does;
// Tab leaves the table for the buttons, the arrows walk its rows.
TEST_F(RigWindowTest, EnterOpensTheCurrentRowAndTabLeavesTheTable) {
  const int artNet = model_.SeenArtNetNode(Standard(0x7F000004), now_);
  model_.EndRefresh(test::FoundRows(model_));
  RigWindow window(model_, operations_);
  window.show();
  window.activateWindow();
  QApplication::processEvents();
  QTableView* table = window.table();
  // Takes a model row and makes it current in the view, which accepts only the proxy's indexes.
  const auto current = [&](int modelRow) {
    table->setCurrentIndex(window.proxy()->mapFromSource(model_.index(modelRow, 0)));
  };
  table->setFocus(Qt::OtherFocusReason);
  // The focus checks below mean nothing unless the table holds the focus, which needs an active
  // window; hence the assertion.
  ASSERT_EQ(QApplication::focusWidget(), table);
  // Qt tells the main Return key from the keypad's Enter, and both must open the row.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    operations_.calls.clear();
    current(1);
    test::PressKey(table, key);
    EXPECT_EQ(operations_.calls, std::vector<std::string>{"open 1"}) << key;
  }
  operations_.calls.clear();
  current(artNet);
  test::PressKey(table, Qt::Key_Return);
  EXPECT_TRUE(operations_.calls.empty()) << "an Art-Net node has no main window";

  // The arrows move within the table; Tab and Shift+Tab leave it.
  current(1);  // 127.0.0.2, the first row shown
  // The row is read from the view, as the model's row number says nothing about its place on
  // screen.
  const int shownRow = table->currentIndex().row();
  test::PressKey(table, Qt::Key_Down);
  EXPECT_EQ(table->currentIndex().row(), shownRow + 1);
  EXPECT_EQ(QApplication::focusWidget(), table);
  test::PressKey(table, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window.upgradeButton());
  table->setFocus(Qt::OtherFocusReason);
  test::PressKey(table, Qt::Key_Backtab);  // Shift+Tab
  EXPECT_EQ(QApplication::focusWidget(), window.autoRefreshBox());
}

// A screen reader meets the rig window as a window and reads the texts of
// its status line and of a dialog's refusal, not fixed names in their place.
TEST_F(RigWindowTest, AScreenReaderReadsAWindowAndTheStatusAndRefusalTexts) {
  RigWindow window(model_, operations_);
  QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&window);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->role(), QAccessible::Window);
  EXPECT_EQ(frame->text(QAccessible::Name), "Rig");

  operations_.status(QStringLiteral("Refreshed: 3 node(s)"));
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(window.statusLine());
  ASSERT_NE(status, nullptr);
  // The changing text is the accessible name and the fixed word is the description; the other way
  // round, a reader would announce "Status" and not the message.
  EXPECT_EQ(status->text(QAccessible::Name), "Refreshed: 3 node(s)");
  EXPECT_EQ(status->text(QAccessible::Description), "Status");
  operations_.status(QStringLiteral("<b>Stage</b> renamed"));
  EXPECT_EQ(status->text(QAccessible::Name), "<b>Stage</b> renamed") << "plain text, no markup";
  EXPECT_EQ(window.statusLine()->textFormat(), Qt::PlainText);

  // The dialog is never shown. Accepting it directly runs the check, and the text the check
  // returns becomes the refusal.
  ArtNetRenameDialog rename(Standard(0x7F000004));
  rename.SetCheck([](const rig::ArtNetChanges&) {
    return std::optional<std::string>("the rig has no node at 127.0.0.4 any more");
  });
  rename.accept();
  QAccessibleInterface* refusal = QAccessible::queryAccessibleInterface(rename.refusal());
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->text(QAccessible::Name), "the rig has no node at 127.0.0.4 any more");
  EXPECT_EQ(refusal->text(QAccessible::Description), "Refusal");
}

TEST_F(RigWindowTest, DefaultColumnsShowTheWholeTextOfTheirUsualCells) {
  // The settings directory is empty, so these are the default widths and not remembered ones.
  RigWindow window(model_, operations_);
  const QFontMetrics metrics = window.table()->fontMetrics();
  struct Case {
    int column;
    const char* text;
  };
  for (const Case& c :
       {Case{RigTableModel::kMac, "00:50:C2:00:00:00"}, Case{RigTableModel::kKind, "Art-Net"},
        Case{RigTableModel::kIp, "192.168.100.200"},
        Case{RigTableModel::kUniverse, "out 0:0:1 (1), out 0:0:2 (2)"},
        Case{RigTableModel::kState, "not answering (last seen 00:00:00)"}}) {
    // Measured in the table's own font, with 12 pixels on top of the text's width.
    EXPECT_GT(window.table()->horizontalHeader()->sectionSize(c.column),
              metrics.horizontalAdvance(QString::fromUtf8(c.text)) + 12)
        << c.text << ": the cell's margins too";
  }
}

TEST_F(RigWindowTest, AnUpgradeLeavesOtherArtNetNodesOutOfAMixedSelection) {
  model_.BeginRefresh();
  const int artNet = model_.SeenArtNetNode(Standard(0x7F000004), now_);
  model_.EndRefresh(test::FoundRows(model_));
  RigWindow window(model_, operations_);
  window.table()->selectAll();
  // Three nodes of ours and the Art-Net one.
  ASSERT_EQ(window.SelectedRows().size(), 4u);
  EXPECT_TRUE(window.upgradeButton()->isEnabled());
  EXPECT_FALSE(window.patchButton()->isEnabled()) << "Art-Net actions are for one row of one";

  QTemporaryDir folder;
  const QString image = folder.filePath("firmware.srec");
  // Creates an empty file, enough for a path to pick; the operations only record it.
  QFile(image).open(QIODevice::WriteOnly);
  // The answerer must be in place before the click, which returns only when the dialogs it opens
  // have been answered.
  driving::ModalAnswerer answerer;
  answerer.fileToOpen = image.toStdString();
  window.upgradeButton()->click();
  ASSERT_EQ(operations_.calls.size(), 1u);
  EXPECT_EQ(operations_.calls.front(), "upgrade " + image.toStdString());
  EXPECT_EQ(operations_.lastRows.size(), 3u);
  EXPECT_EQ(std::count(operations_.lastRows.begin(), operations_.lastRows.end(), artNet), 0);
  ASSERT_FALSE(answerer.texts.empty());
  // The question must give the number of nodes that will be upgraded, 3, and not the 4 selected.
  EXPECT_NE(answerer.texts.front().find("3 node(s)"), std::string::npos) << answerer.texts.front();

  // An Art-Net row alone: none of our nodes' work.
  window.table()->selectRow(window.proxy()->mapFromSource(model_.index(artNet, 0)).row());
  EXPECT_FALSE(window.upgradeButton()->isEnabled());
  EXPECT_FALSE(window.openButton()->isEnabled());
  EXPECT_TRUE(window.patchButton()->isEnabled());
}

// The patch dialog asks only for what was changed in it; OK on an unchanged
// one sends nothing at all.
TEST_F(RigWindowTest, APatchAsksForTheChangedPortOnlyAndAnUnchangedOneForNothing) {
  model_.BeginRefresh();
  const int artNet = model_.SeenArtNetNode(Standard(0x7F000004), now_);
  model_.EndRefresh(test::FoundRows(model_));
  RigWindow window(model_, operations_);
  window.table()->selectRow(window.proxy()->mapFromSource(model_.index(artNet, 0)).row());
  driving::ModalAnswerer answerer;
  // Accepts the dialog just as it opened.
  answerer.fillDialog = [](QDialog& dialog) { dialog.accept(); };
  window.patchButton()->click();
  EXPECT_TRUE(operations_.calls.empty());
  EXPECT_EQ(window.statusLine()->text(), "Nothing to change.");

  answerer.fillDialog = [](QDialog& dialog) {
    // A cast to a reference throws if another dialog opened, so the test cannot go on with the
    // wrong one.
    auto& patch = dynamic_cast<ArtNetPatchDialog&>(dialog);
    EXPECT_EQ(patch.ports()[1].universe->value(), 1);
    EXPECT_EQ(patch.ports()[1].subNet->value(), 1);
    patch.ports()[1].net->setValue(127);
    patch.ports()[0].merge->setCurrentIndex(1);
    patch.accept();
  };
  window.patchButton()->click();
  ASSERT_EQ(operations_.calls, std::vector<std::string>{"change " + std::to_string(artNet)});
  // The changes are keyed by port number, counted from 1, while ports() counts from 0. Port 2
  // keeps Sub-Net 1 and Universe 1 and gets Net 127, which makes 0x7F11. Port 1 is absent here
  // because only its merge mode changed, and port 2 is absent from the merge changes below.
  EXPECT_EQ(operations_.lastChanges.portAddresses, (std::map<int, std::uint16_t>{{2, 0x7F11}}));
  EXPECT_EQ(operations_.lastChanges.ltp, (std::map<int, bool>{{1, true}}));
  EXPECT_FALSE(operations_.lastChanges.shortName.has_value());

  // What the rig refuses keeps the dialog open with the reason, and sends nothing.
  operations_.calls.clear();
  operations_.refusal = "port 2 and port 1 share one Net and Sub-Net";
  QString shown;
  answerer.fillDialog = [&shown](QDialog& dialog) {
    auto& patch = dynamic_cast<ArtNetPatchDialog&>(dialog);
    patch.ports()[1].net->setValue(3);
    patch.accept();
    // Read while the dialog is still open, since it is out of reach once the click returns.
    shown = patch.refusal()->text();
    // A refused dialog stays open, so it has to be closed here or the click would not return.
    patch.reject();
  };
  window.patchButton()->click();
  EXPECT_EQ(shown, "port 2 and port 1 share one Net and Sub-Net");
  EXPECT_TRUE(operations_.calls.empty());
}

// An auto refresh that starts while a question or a dialog is open must not
// swallow what the user then confirms: it runs once the refresh has ended.
TEST_F(RigWindowTest, AnActionConfirmedWhileARefreshStartedRunsWhenItEnds) {
  model_.BeginRefresh();
  const int artNet = model_.SeenArtNetNode(Standard(0x7F000004), now_);
  model_.EndRefresh(test::FoundRows(model_));
  RigWindow window(model_, operations_);
  QTemporaryDir folder;
  const QString image = folder.filePath("firmware.srec");
  QFile(image).open(QIODevice::WriteOnly);
  const auto refreshStarts = [this] {
    operations_.busy = true;
    operations_.busyChanged();
  };
  // Processing events afterwards lets an action run that was queued when the busy state changed.
  const auto refreshEnds = [this] {
    operations_.busy = false;
    operations_.busyChanged();
    QCoreApplication::processEvents();
  };

  struct Case {
    const char* name;
    std::function<void()> press;
    std::string call;
  };
  const Case cases[] = {
      {"rename",
       [&] {
         window.table()->selectRow(window.proxy()->mapFromSource(model_.index(artNet, 0)).row());
         window.renameButton()->click();
       },
       "change " + std::to_string(artNet)},
      {"upgrade",
       [&] {
         window.table()->selectRow(0);
         window.upgradeButton()->click();
       },
       "upgrade " + image.toStdString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder is shared by both cases, so each starts from an empty list.
    operations_.calls.clear();
    driving::ModalAnswerer answerer;
    answerer.fileToOpen = image.toStdString();
    // Guards against a hollow pass: without it, a case whose dialog never opened would not have
    // tested a refresh starting midway.
    bool started = false;
    // The refresh starts while the question or the dialog is open.
    answerer.fillDialog = [&](QDialog& dialog) {
      // Busy is set before the dialog is accepted, so the confirmation falls within the refresh.
      // The new name, in place of "Dimmer", gives the rename something to send.
      refreshStarts();
      started = true;
      dynamic_cast<ArtNetRenameDialog&>(dialog).shortName()->setText(QStringLiteral("Spot"));
      dialog.accept();
    };
    // The upgrade asks a question instead of opening a form to fill in, so its refresh starts from
    // here.
    answerer.whileAsking = [&] {
      refreshStarts();
      started = true;
    };
    c.press();
    ASSERT_TRUE(started);
    EXPECT_TRUE(operations_.calls.empty()) << "nothing is sent while the refresh runs";
    EXPECT_NE(window.statusLine()->text().indexOf("waits for the refresh"), -1)
        << window.statusLine()->text().toStdString();
    // This also clears the busy flag, without which the buttons would stay disabled for the next
    // case.
    refreshEnds();
    // Comparing the whole list shows that the held action ran exactly once.
    EXPECT_EQ(operations_.calls, std::vector<std::string>{c.call});
  }
}

// The question shows the changes first; twenty unchanged nodes are a count.
TEST_F(RigWindowTest, TheRestoreQuestionListsTheChangesFirstAndCountsTheUnchanged) {
  for (int i = 0; i < 20; ++i) {
    operations_.plan.push_back({QStringLiteral("00:50:C2:00:01:%1 at 127.0.1.%2")
                                    .arg(i, 2, 16, QLatin1Char('0'))
                                    .arg(i + 1),
                                {},
                                {}});
  }
  const QString changed = QStringLiteral("00:50:C2:00:02:00 at 127.0.2.1");
  operations_.plan.push_back({changed,
                              {QStringLiteral("universe: 1 \u2192 5"),
                               QStringLiteral("netmask: 255.255.0.0 \u2192 255.0.0.0")},
                              {}});
  // No changes but a reason: such a node gets a line of its own and is not counted as unchanged.
  operations_.plan.push_back(
      {QStringLiteral("00:50:C2:00:03:00"), {}, QStringLiteral("not found in the rig")});
  RigWindow window(model_, operations_);
  QTemporaryDir folder;
  const QString file = folder.filePath("rig.json");
  QFile(file).open(QIODevice::WriteOnly);
  driving::ModalAnswerer answerer;
  answerer.fileToOpen = file.toStdString();
  QString shown;
  answerer.whileAsking = [&shown] {
    // The file dialog is modal too; the cast lets only the message box through.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->informativeText();
    }
  };
  window.restoreButton()->click();
  ASSERT_FALSE(answerer.texts.empty());
  // Counts changed fields and not nodes: one node has both.
  EXPECT_NE(answerer.texts.front().find("2 change(s)"), std::string::npos)
      << answerer.texts.front();
  // The 22 planned nodes shrink to six lines: a heading, a line for each change, the node not
  // found, a blank line and the count.
  const QStringList expected = {
      QStringLiteral("Now \u2192 from the file:"),
      changed + QStringLiteral(": universe: 1 \u2192 5"),
      changed + QStringLiteral(": netmask: 255.255.0.0 \u2192 255.0.0.0"),
      QStringLiteral("00:50:C2:00:03:00: not found in the rig"),
      QString(),
      QStringLiteral("20 node(s) unchanged."),
  };
  EXPECT_EQ(shown.toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

}  // namespace
}  // namespace varnok
