// The rig window end to end: the real main window and rig window (offscreen),
// the one socket and its receiver, simulated nodes in-process.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <fstream>
#include <random>
#include <sstream>

#include "app/control_ids.h"
#include "e2e/e2e_support.h"
#include "rig/node_record.h"
#include "support/srec_image_file.h"
#include "ui/rig_controller.h"
#include "ui/rig_menu.h"
#include "ui/rig_table_model.h"
#include "ui/rig_window.h"

namespace varnok::e2e {
namespace {

constexpr PortConfig kPorts{19970, 16470};

class RigWindowEndToEnd : public EndToEnd {
 protected:
  void StartRig(int nodes, std::map<int, sim::FaultOptions> faults = {}) {
    sim::SimulatorOptions options;
    options.nodeCount = nodes;
    options.port = kPorts.nodePort;
    options.nodeFaults = std::move(faults);
    StartSimulator(options);
    StartTool(kPorts);
    // As the user opens it: the Rig menu's item.
    app_->rigMenu().showAction()->trigger();
    ASSERT_NE(app_->rigWindow(), nullptr);
    ASSERT_TRUE(app_->rigWindow()->isVisible());
  }
  RigWindow& rig() { return *app_->rigWindow(); }
  RigTableModel& model() { return app_->rigModel(); }
  QString Cell(int row, int column) { return model().index(row, column).data().toString(); }
  // The model's row of a simulated node.
  int RowOf(const sim::SimNode& node) {
    for (int row = 0; row < model().rowCount(); ++row) {
      if (model().Row(row).record.mac == node.mac) return row;
    }
    return -1;
  }
  void Refresh(int expectedRows) {
    rig().refreshButton()->click();
    ASSERT_TRUE(app_->rig().Busy());
    ASSERT_TRUE(WaitUntil([&] { return !app_->rig().Busy(); }));
    ASSERT_EQ(model().rowCount(), expectedRows);
  }
  void Select(const std::vector<int>& modelRows) {
    QTableView* table = rig().table();
    table->clearSelection();
    for (const int row : modelRows) {
      const QModelIndex index = rig().proxy()->mapFromSource(model().index(row, 0));
      table->selectionModel()->select(index,
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
};

TEST_F(RigWindowEndToEnd, RefreshListsEveryNodeAndLeavesTheMainWindowsListAlone) {
  StartRig(5);
  Refresh(5);
  for (int i = 0; i < 5; ++i) {
    const sim::SimNode node = simulator_->NodeSnapshot(i);
    const int row = RowOf(node);
    ASSERT_GE(row, 0) << i;
    EXPECT_EQ(Cell(row, RigTableModel::kMac).toStdString(), rig::MacText(node.mac));
    EXPECT_EQ(Cell(row, RigTableModel::kIp).toStdString(), FormatIpv4(node.address));
    EXPECT_EQ(Cell(row, RigTableModel::kName).toStdString(), node.longName);
    EXPECT_EQ(Cell(row, RigTableModel::kFirmware), "1.05");
    EXPECT_EQ(Cell(row, RigTableModel::kArtNetPort).toStdString(), std::to_string(node.anPort));
    EXPECT_EQ(Cell(row, RigTableModel::kUniverse).toStdString(), std::to_string(node.universe));
    EXPECT_EQ(Cell(row, RigTableModel::kOutputs), "1,2,3,4");
    EXPECT_EQ(Cell(row, RigTableModel::kAutoPatch), "0 / 4");
    EXPECT_EQ(Cell(row, RigTableModel::kState), "online");
  }
  // The rig's discovery is its own: the main window's list stays empty,
  // late answers included...
  WaitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(window().ListCount(ctl::kDeviceList), 0);
  // ...and its own Discover fills it as before.
  Click(ctl::kDiscover);
  ASSERT_TRUE(WaitUntil([&] { return window().ListCount(ctl::kDeviceList) == 5; }));

  // The filter matches any column.
  rig().filter()->setText(QString::fromStdString(FormatIpv4(simulator_->NodeSnapshot(3).address)));
  EXPECT_EQ(rig().proxy()->rowCount(), 1);
  rig().filter()->setText(QString());
  EXPECT_EQ(rig().proxy()->rowCount(), 5);
}

TEST_F(RigWindowEndToEnd, ANodeThatStopsAnsweringStaysInTheList) {
  StartRig(3);
  Refresh(3);
  simulator_->Stop();
  Refresh(3);
  for (int row = 0; row < 3; ++row) {
    EXPECT_TRUE(Cell(row, RigTableModel::kState).startsWith("not answering (last seen "))
        << Cell(row, RigTableModel::kState).toStdString();
  }
}

Bytes RandomImage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes image(size);
  for (auto& b : image) b = static_cast<std::uint8_t>(random() % 255);  // never 0xFF at the end
  return image;
}

TEST_F(RigWindowEndToEnd, UpgradesThreeSelectedNodesAndShowsTheFaultyOnesResult) {
  sim::FaultOptions rejecting;
  rejecting.rejectImage = true;
  StartRig(4, {{2, rejecting}});
  Refresh(4);
  const Bytes image = RandomImage(3000, 7);
  const auto path = folder_ / "firmware.srec";
  driving::WriteSrecImage(path, image);
  std::vector<int> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(RowOf(simulator_->NodeSnapshot(i)));
  Select(rows);
  ModalAnswerer answerer;
  answerer.fileToOpen = path.string();
  rig().upgradeButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return app_->rig().Busy(); }));
  ASSERT_TRUE(WaitUntil([&] { return !app_->rig().Busy(); }, std::chrono::seconds(60)));
  ASSERT_FALSE(answerer.texts.empty());
  EXPECT_NE(answerer.texts.front().find("3 node(s)"), std::string::npos) << answerer.texts.front();

  for (int i = 0; i < 2; ++i) {
    const sim::SimNode node = simulator_->NodeSnapshot(i);
    EXPECT_EQ(Cell(rows[i], RigTableModel::kProgress), "ok") << i;
    ASSERT_GE(node.flash.size(), image.size()) << i;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), node.flash.begin())) << i;
  }
  EXPECT_EQ(Cell(rows[2], RigTableModel::kProgress), "rejected");
  EXPECT_EQ(Cell(rows[2], RigTableModel::kState), "in bootloader");
  const int untouched = RowOf(simulator_->NodeSnapshot(3));
  EXPECT_EQ(Cell(untouched, RigTableModel::kProgress), "");
  EXPECT_TRUE(simulator_->NodeSnapshot(3).flash.empty()) << "an unselected node is not flashed";
  EXPECT_NE(rig().statusLine()->text().indexOf("Left in their bootloader"), -1)
      << rig().statusLine()->text().toStdString();
}

TEST_F(RigWindowEndToEnd, BacksUpAndRestoresAChangeMadeInBetween) {
  StartRig(3);
  Refresh(3);
  const auto file = folder_ / "rig.json";
  ModalAnswerer answerer;
  answerer.fileToOpen = file.string();
  rig().backUpButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(file); }));
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_NE(text.str().find("\"format\": \"varnok-backup\""), std::string::npos) << text.str();

  // A change in between, made in the main window.
  const sim::SimNode target = simulator_->NodeSnapshot(1);
  rig().table()->selectRow(rig().proxy()->mapFromSource(model().index(RowOf(target), 0)).row());
  rig().openButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return TextOf(ctl::kNetmask) == FormatIpv4(target.netmask); }));
  TypeInto(ctl::kNetmask, "255.255.0.0");
  Click(ctl::kUpdateNetmask);
  ASSERT_TRUE(simulator_->WaitUntil(
      [&](std::span<const sim::SimNode> nodes) { return nodes[1].netmask == 0xFFFF0000u; },
      std::chrono::seconds(5)));

  Refresh(3);
  answerer.texts.clear();
  rig().restoreButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return app_->rig().Busy(); }));
  ASSERT_TRUE(WaitUntil([&] { return !app_->rig().Busy(); }, std::chrono::seconds(20)));
  ASSERT_FALSE(answerer.texts.empty());
  EXPECT_NE(answerer.texts.front().find("1 change(s)"), std::string::npos)
      << answerer.texts.front();
  EXPECT_EQ(simulator_->NodeSnapshot(1).netmask, target.netmask);
  EXPECT_EQ(Cell(RowOf(target), RigTableModel::kProgress), "restored and verified");
}

TEST_F(RigWindowEndToEnd, DoubleClickOpensTheNodeInTheMainWindow) {
  StartRig(3);
  Refresh(3);
  const sim::SimNode node = simulator_->NodeSnapshot(2);
  const QModelIndex cell =
      rig().proxy()->mapFromSource(model().index(RowOf(node), RigTableModel::kName));
  emit rig().table()->doubleClicked(cell);
  EXPECT_EQ(TextOf(ctl::kBoardIp), FormatIpv4(node.address));
  ASSERT_TRUE(WaitUntil([&] { return TextOf(ctl::kNetmask) == FormatIpv4(node.netmask); }));
}

}  // namespace
}  // namespace varnok::e2e
