// The rig window over its model, with the work recorded instead of done:
// filter, sorting, what the buttons ask for, and what it remembers.
#include "ui/rig_window.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>

#include "support/recording_rig_operations.h"
#include "ui/rig_table_model.h"
#include "ui/ui_test_support.h"

namespace varnok {
namespace {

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

class RigWindowTest : public test::ApplicationTest {
 protected:
  RigWindowTest() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    model_.BeginRefresh();
    model_.Seen(Node(0x12, 0x7F00000A, "Truss"), now_);
    model_.Seen(Node(0x10, 0x7F000002, "Stage left"), now_);
    model_.Seen(Node(0x11, 0x7F000003, "Stage right"), now_);
    model_.EndRefresh();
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
  EXPECT_EQ(window.SelectedRows(), std::vector<int>{1});
  window.openButton()->click();
  emit window.table()->doubleClicked(window.proxy()->index(2, RigTableModel::kName));
  EXPECT_EQ(operations_.calls, (std::vector<std::string>{"refresh", "open 1", "open 0"}));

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

}  // namespace
}  // namespace varnok
