// A long device list as a screen reader sees it. Qt sends accessibility
// events only while a platform bridge is active, so this binary runs under
// scripts/a11y-session (X server, session bus, accessibility bus) and stands
// in for the bridge: for every change to a list's rows it looks up the rows
// the change names, as a bridge does to tell the reader what changed.
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "ui/qt_settings_window.h"
#include "ui/ui_test_support.h"

namespace varnok {
namespace {

std::vector<std::string> qtWarnings;

void KeepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) qtWarnings.push_back(message.toStdString());
}

void LookUpChangedRows(QAccessibleEvent* event) {
  if (event->type() != QAccessible::TableModelChanged) return;
  const auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
  QAccessibleInterface* view = event->accessibleInterface();
  if (!view || change->firstRow() < 0) return;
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

}  // namespace
}  // namespace varnok
