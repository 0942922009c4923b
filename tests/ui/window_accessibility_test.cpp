// A long device list as a screen reader sees it: every entry reachable
// through the accessibility interface with its text, and Qt has nothing
// to complain about while the list fills.
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QString>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "ui/qt_settings_window.h"
#include "ui_test_support.h"

namespace varnok {
namespace {

std::vector<std::string> qtWarnings;

void KeepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) qtWarnings.push_back(message.toStdString());
}

class WindowAccessibilityTest : public test::ApplicationTest {
 protected:
  WindowAccessibilityTest() {
    QAccessible::setActive(true);  // as when a screen reader is running
    previous_ = qInstallMessageHandler(KeepWarnings);
    qtWarnings.clear();
    window.show();
  }
  ~WindowAccessibilityTest() override {
    qInstallMessageHandler(previous_);
    QAccessible::setActive(false);
  }

  test::RecordingEvents recorder;
  QtSettingsWindow window{recorder};
  QtMessageHandler previous_ = nullptr;
};

TEST_F(WindowAccessibilityTest, ThousandsOfDeviceEntriesReachAScreenReader) {
  constexpr int kEntries = 3000;
  // As a Discover fills it: a cleared list, entries in no particular order.
  window.ListClear(ctl::kDeviceList);
  for (int i = 0; i < kEntries; ++i) {
    const int tag = (i * 7919) % kEntries;
    window.ListAppend(ctl::kDeviceList,
                      QString::asprintf("00:50:C2:00:%02X:%02X  IP:127.0.%d.%d", tag >> 8,
                                        tag & 0xFF, tag >> 8, tag & 0xFF)
                          .toStdString());
  }
  window.ListSelect(ctl::kDeviceList, 0);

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
