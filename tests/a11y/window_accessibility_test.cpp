// A long device list as a screen reader sees it. Qt sends accessibility
// events only while a platform bridge is active, so this binary runs under
// scripts/a11y-session (X server, session bus, accessibility bus) and stands
// in for the bridge: for every change to a list's rows it looks up the rows
// the change names, as a bridge does to tell the reader what changed.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTableView>
#include <QTimer>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "support/recording_rig_operations.h"
#include "ui/qt_settings_window.h"
#include "ui/rig_rows_found.h"
#include "ui/rig_table_model.h"
#include "ui/rig_window.h"
#include "ui/ui_test_support.h"

namespace varnok {
namespace {

std::vector<std::string> qtWarnings;
QtMessageHandler previousHandler = nullptr;

void KeepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) qtWarnings.push_back(message.toStdString());
}

void LookUpChangedRows(QAccessibleEvent* event) {
  if (event->type() != QAccessible::TableModelChanged) return;
  const auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
  QAccessibleInterface* view = event->accessibleInterface();
  if (!view || change->firstRow() < 0) return;
  // A table's headers change with its rows; the texts are in its cells.
  if (qobject_cast<QHeaderView*>(event->object())) return;
  // A table's rows are read cell by cell.
  if (QAccessibleTableInterface* table = view->tableInterface()) {
    for (int row = change->firstRow(); row <= change->lastRow(); ++row) {
      for (int column = 0; column < table->columnCount(); ++column) table->cellAt(row, column);
    }
    return;
  }
  for (int row = change->firstRow(); row <= change->lastRow(); ++row) view->child(row);
}

// The bridge switches accessibility on once it has reached the
// accessibility bus, a moment after the application starts.
bool WaitForAccessibility() {
  const QDeadlineTimer deadline(10000);
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QAccessible::isActive() || deadline.hasExpired()) loop.quit();
  });
  poll.start(20);
  loop.exec();
  return QAccessible::isActive();
}

class WindowAccessibilityTest : public test::ApplicationTest {
 protected:
  WindowAccessibilityTest() {
    previous_ = qInstallMessageHandler(KeepWarnings);
    qtWarnings.clear();
    window.show();
  }
  ~WindowAccessibilityTest() override {
    QAccessible::installUpdateHandler(nullptr);
    qInstallMessageHandler(previous_);
  }

  // Fills the device list as a Discover does: a cleared list, entries
  // arriving in no particular order, the first entry kept selected.
  void Discover(int entries) {
    window.ListSelect(ctl::kDeviceList, -1);
    window.ListClear(ctl::kDeviceList);
    for (int i = 0; i < entries; ++i) {
      const int tag = (i * 7919) % entries;
      window.ListAppend(ctl::kDeviceList,
                        QString::asprintf("00:50:C2:00:%02X:%02X  IP:127.0.%d.%d", tag >> 8,
                                          tag & 0xFF, tag >> 8, tag & 0xFF)
                            .toStdString());
      if (window.ListSelection(ctl::kDeviceList) != 0) window.ListSelect(ctl::kDeviceList, 0);
    }
  }

  test::RecordingEvents recorder;
  QtSettingsWindow window{recorder};
  QtMessageHandler previous_ = nullptr;
};

TEST_F(WindowAccessibilityTest, ThousandsOfDeviceEntriesReachAScreenReader) {
  ASSERT_TRUE(WaitForAccessibility())
      << "no accessibility bridge: run this binary through scripts/a11y-session";
  QAccessible::installUpdateHandler(LookUpChangedRows);
  constexpr int kEntries = 3000;
  Discover(kEntries);
  Discover(kEntries);  // the second one empties a full list first

  auto* list = qobject_cast<QComboBox*>(window.Control(ctl::kDeviceList));
  ASSERT_NE(list, nullptr);
  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list->view());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->childCount(), kEntries);
  for (int i : {0, 1, kEntries / 2, kEntries - 1}) {
    QAccessibleInterface* entry = view->child(i);
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->text(QAccessible::Name).toStdString(), window.ListText(ctl::kDeviceList, i))
        << i;
  }
  EXPECT_TRUE(qtWarnings.empty()) << qtWarnings.size()
                                  << " warnings, the first: " << qtWarnings.front();
}

class RigWindowAccessibilityTest : public test::ApplicationTest {};

// Every row's texts, the column titles, the buttons and the progress cells
// as a screen reader gets them from the rig window's table.
TEST_F(RigWindowAccessibilityTest, RowsHeadersButtonsAndProgressAreReadable) {
  previousHandler = qInstallMessageHandler(KeepWarnings);
  qtWarnings.clear();
  RigTableModel model;
  test::RecordingRigOperations operations;
  RigWindow window(model, operations);
  window.show();
  ASSERT_TRUE(WaitForAccessibility())
      << "no accessibility bridge: run this binary through scripts/a11y-session";
  QAccessible::installUpdateHandler(LookUpChangedRows);
  constexpr int kRows = 200;
  model.BeginRefresh();
  for (int i = 0; i < kRows; ++i) {
    rig::NodeRecord node;
    node.mac = {
        0x00, 0x50, 0xC2, 0x00, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    node.address = 0x7F000002u + static_cast<Ipv4>(i);
    node.settings = SettingsReply{};
    ArtPollReplyInfo poll;
    poll.longName = "Node " + std::to_string(i);
    node.poll = poll;
    model.Seen(node, QDateTime::currentDateTime());
  }
  model.EndRefresh(test::FoundRows(model));
  model.SetPercent(3, 42);
  model.SetResult(4, "flash-error");

  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window.table());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->text(QAccessible::Name), "Nodes");
  QAccessibleTableInterface* cells = table->tableInterface();
  ASSERT_NE(cells, nullptr);
  ASSERT_EQ(cells->rowCount(), kRows);
  ASSERT_EQ(cells->columnCount(), int(RigTableModel::kColumnCount));
  for (int column = 0; column < RigTableModel::kColumnCount; ++column) {
    EXPECT_EQ(cells->columnDescription(column), RigTableModel::ColumnTitle(column)) << column;
  }
  for (int row : {0, 3, 4, kRows / 2, kRows - 1}) {
    for (int column = 0; column < RigTableModel::kColumnCount; ++column) {
      QAccessibleInterface* cell = cells->cellAt(row, column);
      ASSERT_NE(cell, nullptr) << row << "," << column;
      EXPECT_EQ(cell->text(QAccessible::Name), window.proxy()->index(row, column).data().toString())
          << row << "," << column;
    }
  }
  const int progressRow = window.proxy()->mapFromSource(model.index(3, 0)).row();
  EXPECT_EQ(cells->cellAt(progressRow, RigTableModel::kProgress)->text(QAccessible::Name), "42 %");

  for (QPushButton* button : {window.refreshButton(), window.upgradeButton(), window.backUpButton(),
                              window.restoreButton(), window.openButton(), window.cancelButton()}) {
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(reading, nullptr);
    EXPECT_FALSE(reading->text(QAccessible::Name).isEmpty()) << button->text().toStdString();
    EXPECT_EQ(reading->text(QAccessible::Name).indexOf(QChar(0x2026)), -1)
        << "a name without the dots of its label";
  }
  QAccessible::installUpdateHandler(nullptr);
  qInstallMessageHandler(previousHandler);
  EXPECT_TRUE(qtWarnings.empty()) << qtWarnings.size()
                                  << " warnings, the first: " << qtWarnings.front();
}

// A thousand answers, arriving over many passes of the event loop as
// datagrams do, reach the bridge as a few changes of many rows: each change
// costs the bridge a walk over the rows it names (and Qt's table interface a
// walk over every cell it has handed out), so one per row stalls it.
TEST_F(RigWindowAccessibilityTest, AThousandNodeRefreshReachesTheBridgeInAFewChanges) {
  RigTableModel model;
  test::RecordingRigOperations operations;
  RigWindow window(model, operations);
  window.show();
  ASSERT_TRUE(WaitForAccessibility())
      << "no accessibility bridge: run this binary through scripts/a11y-session";
  static int tableChanges = 0;
  static QObject* watched = nullptr;
  tableChanges = 0;
  watched = window.table();
  QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
    if (event->type() == QAccessible::TableModelChanged && event->object() == watched) {
      ++tableChanges;
    }
    LookUpChangedRows(event);
  });
  constexpr int kNodes = 1000, kPerPass = 50;
  for (int refresh = 0; refresh < 2; ++refresh) {
    model.BeginRefresh();
    for (int i = 0; i < kNodes; ++i) {
      rig::NodeRecord node;
      node.mac = {
          0x00, 0x50, 0xC2, 0x00, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
      node.address = 0x0A000000u + static_cast<Ipv4>(i);
      node.settings = SettingsReply{};
      ArtPollReplyInfo poll;
      poll.longName = "Node " + std::to_string(i) + " of refresh " + std::to_string(refresh);
      node.poll = poll;
      model.Seen(node, QDateTime::currentDateTime());
      if (i % kPerPass == kPerPass - 1) QApplication::processEvents();
    }
    model.EndRefresh(test::FoundRows(model));
  }
  QAccessible::installUpdateHandler(nullptr);
  // At most one batch a pass of the event loop, and the ends of the refreshes.
  EXPECT_LE(tableChanges, 2 * (kNodes / kPerPass + 3));

  QAccessibleTableInterface* cells =
      QAccessible::queryAccessibleInterface(window.table())->tableInterface();
  ASSERT_NE(cells, nullptr);
  ASSERT_EQ(cells->rowCount(), kNodes);
  for (int row : {0, kNodes / 2, kNodes - 1}) {
    EXPECT_EQ(cells->cellAt(row, RigTableModel::kName)->text(QAccessible::Name),
              window.proxy()->index(row, RigTableModel::kName).data().toString())
        << row;
  }
}

// The status line's text is what a screen reader reads, and it hears each
// new one.
TEST_F(RigWindowAccessibilityTest, TheStatusLinesNewTextsReachTheBridge) {
  RigTableModel model;
  test::RecordingRigOperations operations;
  RigWindow window(model, operations);
  window.show();
  ASSERT_TRUE(WaitForAccessibility())
      << "no accessibility bridge: run this binary through scripts/a11y-session";
  static std::vector<QString> heard;
  static QObject* status = nullptr;
  heard.clear();
  status = window.statusLine();
  QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
    if (event->type() == QAccessible::NameChanged && event->object() == status) {
      heard.push_back(event->accessibleInterface()->text(QAccessible::Name));
    }
  });
  operations.status(QStringLiteral("Refreshing…"));
  operations.status(QStringLiteral("Refreshed: 3 node(s)"));
  QAccessible::installUpdateHandler(nullptr);
  EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("Refreshing…"),
                                         QStringLiteral("Refreshed: 3 node(s)")}));
}

}  // namespace
}  // namespace varnok
