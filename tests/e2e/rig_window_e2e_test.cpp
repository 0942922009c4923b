// The rig window end to end: the real main window and rig window (offscreen),
// the one socket and its receiver, simulated nodes in-process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "app/control_ids.h"
#include "artnet/artnet_frames.h"
#include "common/text_format.h"
#include "e2e/e2e_support.h"
#include "rig/zoridu/node_record.h"
#include "support/srec_image_file.h"
#include "ui/artnet_address_dialog.h"
#include "ui/artnet_patch_dialog.h"
#include "ui/artnet_rename_dialog.h"
#include "ui/rdm_devices_dialog.h"
#include "ui/rig_controller.h"
#include "ui/rig_table_model.h"
#include "ui/rig_window.h"
#include "ui/window_menu.h"

namespace varnok::e2e {
namespace {

// The window's own Art-Net socket moves off 6454 as well.
constexpr PortConfig kPorts{19970, 16470, 16471};

// Fixture shared by the tests below. A typical test starts simulated nodes and the tool on kPorts,
// presses a button of the rig window, waits until the rig controller is idle, then compares table
// cells with a snapshot of the simulated node. Rows are passed around as source model rows, so
// sorting or filtering the table does not change what a test's row number means.
class RigWindowEndToEnd : public EndToEnd {
 protected:
  // `artNetNodes` other makers' nodes follow ours, `ports` ports each.
  void StartRig(int nodes, std::map<int, sim::FaultOptions> faults = {}, int artNetNodes = 0,
                int ports = 6) {
    sim::SimulatorOptions options;
    // Simulator indexes follow this order: our nodes come first, then the Art-Net ones.
    // StartRig(1, {}, 2) makes node 0 ours and nodes 1 and 2 Art-Net, which is why tests address
    // them by fixed index. The keys of `faults` are these indexes as well.
    options.nodeCount = nodes;
    options.artNetNodeCount = artNetNodes;
    options.portsPerNode = ports;
    options.port = kPorts.nodePort;
    options.nodeFaults = std::move(faults);
    StartSimulator(options);
    StartTool(kPorts);
    // As the user opens it: the Rig menu's item.
    app_->rigMenu().showAction()->trigger();
    // The window exists once the menu item has run, and rig() dereferences it unchecked. Nothing
    // may call rig() before the action is triggered.
    ASSERT_NE(app_->rigWindow(), nullptr);
    ASSERT_TRUE(app_->rigWindow()->isVisible());
    // Its first open refreshes by itself; the tests' own refreshes follow it.
    ASSERT_TRUE(WaitUntil([&] { return !app_->rig().Busy(); }));
  }
  RigWindow& rig() { return *app_->rigWindow(); }
  RigTableModel& model() { return app_->rigModel(); }
  // Reads the display text from the source model, not from the proxy, so a cell can be checked
  // even when the filter hides its row.
  QString Cell(int row, int column) { return model().index(row, column).data().toString(); }
  // The model's row of a simulated node.
  int RowOf(const sim::SimNode& node) {
    // Matches on the MAC and returns the first hit. That is enough while MACs are unique; the test
    // with a copied MAC brings its own lookup, which also compares address and kind.
    for (int row = 0; row < model().rowCount(); ++row) {
      if (model().Row(row).record.mac == node.mac) return row;
    }
    // Callers whose node might not be listed check for -1 with ASSERT_GE before they use the row.
    return -1;
  }
  int RowOfMac(const Mac& mac) {
    for (int row = 0; row < model().rowCount(); ++row) {
      if (model().Row(row).record.mac == mac) return row;
    }
    return -1;
  }
  // Runs one complete refresh and checks the resulting number of rows. An ASSERT in a helper
  // leaves the helper alone, so the calling test carries on after a failure here.
  void Refresh(int expectedRows) {
    rig().refreshButton()->click();
    // The refresh has to be under way by the time click() returns. Without this check, a click
    // that started nothing would satisfy the wait below at once, and the old rows would be taken
    // for fresh ones.
    ASSERT_TRUE(app_->rig().Busy());
    ASSERT_TRUE(WaitUntil([&] { return !app_->rig().Busy(); }));
    ASSERT_EQ(model().rowCount(), expectedRows);
  }
  // Replaces the table's selection with the given model rows. An empty list leaves nothing
  // selected.
  void Select(const std::vector<int>& modelRows) {
    QTableView* table = rig().table();
    table->clearSelection();
    for (const int row : modelRows) {
      // The table shows the proxy, so a model row has to be translated before the selection model
      // can use it: model row 0 may be drawn anywhere once the table is sorted.
      const QModelIndex index = rig().proxy()->mapFromSource(model().index(row, 0));
      // Select adds to what is already selected, which lets the loop build up several rows. The
      // Rows flag widens the single index of column 0 to its whole row.
      table->selectionModel()->select(index,
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // Selects the row and runs a change from its button, waiting for its end.
  void RunArtNetAction(int row, QPushButton* button) {
    Select({row});
    // Clicking a disabled button does nothing in Qt, and the wait for an idle rig would then
    // succeed immediately. Checking here makes the failure name the button instead of a later
    // cell.
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    button->click();
    // This also returns when the action never started, as with a refused dialog, so the caller
    // must check the outcome in the row or in the node itself.
    ASSERT_TRUE(WaitUntil([&] { return !app_->rig().Busy(); }));
  }
};

// "out 0:0:1 (1), ..." of a simulated Art-Net node, as the rig shows its ports.
std::string PortsText(const sim::SimArtNetNode& node) {
  std::string text;
  for (const sim::SimBind& bind : node.binds) {
    for (const sim::SimArtNetNodePort& port : bind.ports) {
      if (!text.empty()) text += ", ";
      // The number in brackets joins the three parts into one: net in bits 8 and up, subnet from
      // bit 4, port switch in the low four. For 1:2:3 that is 256 + 32 + 3 = 291, shown as "1:2:3
      // (291)".
      text += Format("%s %d:%d:%d (%d)", port.output ? "out" : "in", bind.net, bind.subNet,
                     port.portSwitch, (bind.net << 8) | (bind.subNet << 4) | port.portSwitch);
    }
  }
  return text;
}

TEST_F(RigWindowEndToEnd, RefreshListsOurNodesAndOtherArtNetNodesOnceEach) {
  StartRig(2, {}, 2);
  // Our two nodes answer the ArtPoll as well: still one row each, as ours.
  Refresh(4);
  for (int i = 0; i < 4; ++i) {
    // Indexes 0 and 1 are our nodes and 2 and 3 the Art-Net ones. The loop tells them apart by
    // node.artNet, which is empty for ours, so both kinds share the lookup and the address and
    // state checks.
    const sim::SimNode node = simulator_->NodeSnapshot(i);
    const int row = RowOf(node);
    ASSERT_GE(row, 0) << i;
    EXPECT_EQ(Cell(row, RigTableModel::kIp).toStdString(), FormatIpv4(node.address));
    EXPECT_EQ(Cell(row, RigTableModel::kState), "online");
    if (!node.artNet) {
      EXPECT_EQ(Cell(row, RigTableModel::kKind), "Zoridu");
      continue;
    }
    EXPECT_EQ(Cell(row, RigTableModel::kKind), "Art-Net");
    EXPECT_EQ(Cell(row, RigTableModel::kName).toStdString(), node.artNet->shortName);
    EXPECT_EQ(Cell(row, RigTableModel::kUniverse).toStdString(), PortsText(*node.artNet));
    // Port and outputs stay blank for an Art-Net row; its ports appear together in the universe
    // column instead.
    EXPECT_EQ(Cell(row, RigTableModel::kArtNetPort), "");
    EXPECT_EQ(Cell(row, RigTableModel::kOutputs), "");
  }
  EXPECT_NE(rig().statusLine()->text().indexOf("2 other Art-Net nodes"), -1)
      << rig().statusLine()->text().toStdString();

  // Only our own nodes' work for an Art-Net row; only its own for ours.
  Select({RowOf(simulator_->NodeSnapshot(2))});
  EXPECT_FALSE(rig().upgradeButton()->isEnabled());
  EXPECT_FALSE(rig().openButton()->isEnabled());
  EXPECT_TRUE(rig().patchButton()->isEnabled());
  Select({RowOf(simulator_->NodeSnapshot(0))});
  EXPECT_TRUE(rig().upgradeButton()->isEnabled());
  EXPECT_FALSE(rig().patchButton()->isEnabled());
  EXPECT_FALSE(rig().locateButton()->isEnabled());

  // A backup of the whole rig holds our nodes only, and says so.
  ModalAnswerer answerer;
  answerer.fileToOpen = (folder_ / "rig.json").string();
  // Clearing the selection matters: the Art-Net and our own node were picked one by one above, and
  // the backup here is meant to cover the whole rig.
  rig().table()->clearSelection();
  rig().backUpButton()->click();
  // The file's appearance is the signal that the backup has been written, and the status line is
  // read after it.
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder_ / "rig.json"); }));
  EXPECT_NE(rig().statusLine()->text().indexOf("2 nodes written"), -1)
      << rig().statusLine()->text().toStdString();
  EXPECT_NE(rig().statusLine()->text().indexOf("2 left out (other Art-Net node"), -1);

  // A second refresh finds the same rows.
  Refresh(4);
}

TEST_F(RigWindowEndToEnd, AnArtNetPortHeldByAnotherProgramLeavesOurNodesWorking) {
  // A program that binds the port without letting others share it, before
  // the rig window opens (and refreshes).
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kPorts.artNetLocalPort);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  StartRig(2, {}, 1);
  // Two rows rather than three: the Art-Net node is running, but with the port taken it cannot be
  // found. Our two nodes are reached without that port.
  Refresh(2);
  EXPECT_NE(rig().statusLine()->text().indexOf("Art-Net port 16471 is in use by another program"),
            -1)
      << rig().statusLine()->text().toStdString();
  EXPECT_EQ(Cell(0, RigTableModel::kKind), "Zoridu");
  // Once the other program lets it go, the next refresh finds the Art-Net node.
  ::close(fd);
  Refresh(3);
}

TEST_F(RigWindowEndToEnd, LocateRenamePatchAndReaddressChangeTheArtNetNodeAndItsRow) {
  StartRig(1, {}, 2);
  Refresh(3);
  // A snapshot from before the changes. It serves to find the row; later checks take new
  // snapshots, because this copy does not follow the node.
  const sim::SimNode target = simulator_->NodeSnapshot(1);
  const int row = RowOf(target);
  ASSERT_GE(row, 0);

  RunArtNetAction(row, rig().locateButton());
  // Each step is checked at both ends: the simulated node must have changed, and the row must say
  // so. The button's accessible name then shows which of the two locate requests the next click
  // will send.
  EXPECT_EQ(simulator_->NodeSnapshot(1).artNet->indicator, Indicator::kLocate);
  EXPECT_EQ(Cell(row, RigTableModel::kProgress), "ok");
  EXPECT_EQ(rig().locateButton()->accessibleName(), "Stop Locating");
  RunArtNetAction(row, rig().locateButton());
  EXPECT_EQ(simulator_->NodeSnapshot(1).artNet->indicator, Indicator::kNormal);
  EXPECT_EQ(rig().locateButton()->accessibleName(), "Locate");

  ModalAnswerer answerer;
  answerer.fillDialog = [](QDialog& dialog) {
    // The cast to a reference throws std::bad_cast if another dialog opens, so a button wired to
    // the wrong dialog cannot pass unnoticed.
    auto& rename = dynamic_cast<ArtNetRenameDialog&>(dialog);
    rename.shortName()->setText("Rack");
    rename.longName()->setText("Stage left rack");
    rename.accept();
  };
  RunArtNetAction(row, rig().renameButton());
  EXPECT_EQ(simulator_->NodeSnapshot(1).artNet->shortName, "Rack");
  EXPECT_EQ(simulator_->NodeSnapshot(1).artNet->longName, "Stage left rack");
  EXPECT_EQ(Cell(row, RigTableModel::kName), "Rack");
  EXPECT_EQ(Cell(row, RigTableModel::kProgress), "ok");

  // Port 6 is the second port of the second bind.
  answerer.fillDialog = [](QDialog& dialog) {
    auto& patch = dynamic_cast<ArtNetPatchDialog&>(dialog);
    // Six ports spread over two binds. Index 5 is binds[1].ports[1], so the first bind holds
    // indexes 0 to 3 and the second 4 and 5. Choosing a port outside the first bind proves that
    // the change is sent to the right bind.
    ASSERT_EQ(patch.ports().size(), 6u);
    patch.ports()[5].universe->setValue(9);
    patch.ports()[5].merge->setCurrentIndex(1);  // LTP
    patch.accept();
  };
  RunArtNetAction(row, rig().patchButton());
  // Taken after the patch, so PortsText gives the text the universe cell must now show, the new
  // port switch 9 included.
  const sim::SimArtNetNode patched = *simulator_->NodeSnapshot(1).artNet;
  EXPECT_EQ(patched.binds[1].ports[1].portSwitch, 9);
  EXPECT_TRUE(patched.binds[1].ports[1].ltp);
  EXPECT_FALSE(patched.binds[1].ports[0].ltp) << "the other port keeps its merge";
  EXPECT_EQ(Cell(row, RigTableModel::kUniverse).toStdString(), PortsText(patched));
  EXPECT_EQ(Cell(row, RigTableModel::kProgress), "ok");

  answerer.fillDialog = [](QDialog& dialog) {
    auto& address = dynamic_cast<ArtNetAddressDialog&>(dialog);
    address.address()->setText("127.0.0.60");
    address.netmask()->setText("255.0.0.0");
    address.gateway()->setText("127.0.0.1");
    address.accept();
  };
  RunArtNetAction(row, rig().readdressButton());
  EXPECT_EQ(simulator_->NodeSnapshot(1).address, 0x7F00003Cu);
  EXPECT_EQ(simulator_->NodeSnapshot(1).gateway, 0x7F000001u);
  EXPECT_EQ(Cell(row, RigTableModel::kIp), "127.0.0.60") << "a re-addressed node keeps its row";
  EXPECT_EQ(Cell(row, RigTableModel::kProgress), "ok");
  // DHCP on and off again, each confirmed by the node's ArtIpProgReply.
  for (const bool dhcp : {true, false}) {
    answerer.fillDialog = [dhcp](QDialog& dialog) {
      auto& address = dynamic_cast<ArtNetAddressDialog&>(dialog);
      address.dhcp()->setChecked(dhcp);
      address.accept();
    };
    RunArtNetAction(row, rig().readdressButton());
    EXPECT_EQ(simulator_->NodeSnapshot(1).artNet->dhcp, dhcp);
    EXPECT_EQ(simulator_->NodeSnapshot(1).address, 0x7F00003Cu);
    EXPECT_EQ(Cell(row, RigTableModel::kProgress), "ok") << "DHCP " << dhcp;
  }
  // The other Art-Net node heard nothing but the polls.
  EXPECT_EQ(simulator_->NodeSnapshot(2).artNet->shortName, "Art-Net 2");
  Refresh(3);
  EXPECT_EQ(Cell(row, RigTableModel::kState), "online");

  // RDM Devices opens its dialog beside the rig window, which stays usable.
  Select({row});
  rig().rdmButton()->click();
  RdmDevicesDialog* rdm = nullptr;
  // The dialog is not returned by the click, so it is looked up among the rig window's children,
  // which also requires that window to be its parent.
  for (QDialog* dialog : rig().findChildren<QDialog*>()) {
    if (auto* found = dynamic_cast<RdmDevicesDialog*>(dialog)) rdm = found;
  }
  ASSERT_NE(rdm, nullptr);
  EXPECT_TRUE(rdm->isVisible());
  EXPECT_FALSE(rdm->isModal());
  // With this attribute set, close() leads to the dialog's deletion, so `rdm` must not be used
  // after the close below.
  EXPECT_TRUE(rdm->testAttribute(Qt::WA_DeleteOnClose));
  rdm->close();
}

TEST_F(RigWindowEndToEnd, ARefusedReaddressSendsNothingAndStaysInItsDialog) {
  StartRig(1, {}, 2);
  Refresh(3);
  const int row = RowOf(simulator_->NodeSnapshot(1));
  struct Case {
    const char* address;
    const char* netmask;
    const char* reason;
  };
  const Case cases[] = {
      {"127.0.0.4", "", "127.0.0.4 is taken by 02:"},  // the other Art-Net node
      {"127.0.0.2", "", "127.0.0.2 is taken by 00:50:C2:00:80:00 (Zoridu node)"},  // our node
      {"127.0.0.1", "", "127.0.0.1 is an address of this PC"},
      {"127.0.0.255", "255.255.255.0", "broadcast address of 127.0.0.0/24"},
      {"127.0.0.0", "255.255.255.0", "network address of 127.0.0.0/24"},
      {"127.0.0", "", "not an IPv4 address"},
  };
  for (const Case& c : cases) {
    // Taken before the dialog opens, so any datagram the attempt causes shows up as a higher count
    // afterwards.
    const int received = simulator_->Counts().received;
    ModalAnswerer answerer;
    QString refusal;
    answerer.fillDialog = [&](QDialog& dialog) {
      auto& address = dynamic_cast<ArtNetAddressDialog&>(dialog);
      address.address()->setText(c.address);
      address.netmask()->setText(c.netmask);
      address.accept();
      // The text is copied out while the dialog is still there. The handler must then reject it,
      // because accept() has left it open and the action would not finish.
      refusal = address.refusal()->text();
      EXPECT_TRUE(address.isVisible()) << "a refused dialog stays open";
      address.reject();
    };
    RunArtNetAction(row, rig().readdressButton());
    EXPECT_NE(refusal.indexOf(c.reason), -1) << c.address << ": " << refusal.toStdString();
    // The condition is never true, so this is a plain wait of 100 ms. It gives a wrongly sent
    // packet time to arrive before the counts are compared.
    WaitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(simulator_->Counts().received, received) << c.address;
    EXPECT_EQ(Cell(row, RigTableModel::kProgress), "");
  }
  EXPECT_EQ(simulator_->NodeSnapshot(1).address, 0x7F000003u);
}

// An untidy rig, refreshed again and again: two of our nodes on one
// address, and a forger answering ArtPoll with another maker's node's MAC
// and address. Every device has a row of its own at every refresh, whichever
// answers first, and both rows of each clash are marked, each naming the
// other device; the forger never takes the real node's row.
TEST_F(RigWindowEndToEnd, EveryDeviceOfAnUntidyRigKeepsItsOwnRowAndBothRowsOfAClashAreMarked) {
  constexpr Ipv4 kShared = 0x7F000005, kReal = 0x7F000007, kForger = 0x7F000008;
  sim::SimulatorOptions options;
  options.nodeCount = 3;
  options.artNetNodeCount = 2;
  options.port = kPorts.nodePort;
  options.nodeAddresses = {{1, kShared}, {2, kShared}, {3, kReal}, {4, kForger}};
  options.macs = {{4, {0x02, 0xA4, 0x00, 0x00, 0x00, 0x00}}};  // the real node's
  options.claimedAddresses = {{4, kReal}};
  StartSimulator(options);
  StartTool(kPorts);
  app_->rigMenu().showAction()->trigger();
  // MAC alone would mix up the forger and the real node, and address alone our two nodes on
  // 127.0.0.5. All three values together pick out one row.
  const auto rowAt = [&](const Mac& mac, Ipv4 address, bool artNet) {
    for (int row = 0; row < model().rowCount(); ++row) {
      const RigRow& entry = model().Row(row);
      if (entry.record.mac == mac && entry.record.address == address &&
          entry.artNet.has_value() == artNet) {
        return row;
      }
    }
    return -1;
  };
  // Repeated because the order of answers may differ between refreshes, and a row must not be lost
  // or taken over on a later one. The count stays at 3 + 2 = 5.
  for (int refresh = 0; refresh < 3; ++refresh) {
    SCOPED_TRACE(refresh);
    Refresh(5);
    // Runs the check from both sides: node 1's tooltip must name node 2's MAC, and node 2's must
    // name node 1's.
    for (const auto& [one, other] : {std::pair{1, 2}, std::pair{2, 1}}) {
      const int row = rowAt(simulator_->NodeSnapshot(one).mac, kShared, false);
      ASSERT_GE(row, 0);
      EXPECT_EQ(Cell(row, RigTableModel::kState), "duplicate address");
      EXPECT_EQ(model().index(row, RigTableModel::kMac).data(Qt::ToolTipRole).toString(),
                QStringLiteral("127.0.0.5 also answers as %1 (Zoridu node)")
                    .arg(QString::fromStdString(MacText(simulator_->NodeSnapshot(other).mac))));
    }
    const Mac copied = simulator_->NodeSnapshot(3).mac;
    const int real = rowAt(copied, kReal, true);
    const int forger = rowAt(copied, kForger, true);
    ASSERT_GE(real, 0);
    ASSERT_GE(forger, 0);
    EXPECT_EQ(Cell(real, RigTableModel::kName), "Art-Net 1");
    EXPECT_EQ(Cell(real, RigTableModel::kState), "duplicate MAC");
    EXPECT_EQ(Cell(forger, RigTableModel::kState), "duplicate MAC");
    EXPECT_NE(model()
                  .index(forger, 0)
                  .data(Qt::ToolTipRole)
                  .toString()
                  .indexOf("its ArtPollReply names 127.0.0.7, but it answers from 127.0.0.8"),
              -1);
    EXPECT_EQ(
        Cell(rowAt(simulator_->NodeSnapshot(0).mac, 0x7F000002, false), RigTableModel::kState),
        "online");
  }
}

// Two Art-Net nodes answering from one address cannot be told apart: a
// change sent there could reach either, so none is sent.
TEST_F(RigWindowEndToEnd, NoChangeGoesToAnAddressTwoNodesAnswerFrom) {
  // No simulator: the node port there is this test's, to see what arrives.
  StartTool(kPorts);
  app_->rigMenu().showAction()->trigger();
  constexpr Ipv4 kShared = 0x7F000046;  // 127.0.0.70
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(kShared);
  // The port is still 0 here, so the system picks a free one for the socket that sends the
  // replies. The second socket reuses `local` with the node port filled in and listens for what
  // the tool sends to the shared address.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  const int nodeSide = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  local.sin_port = htons(kPorts.nodePort);
  ASSERT_EQ(::bind(nodeSide, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  std::atomic<bool> done{false};
  std::thread twins([fd, &done] {
    sockaddr_in tool{};
    tool.sin_family = AF_INET;
    tool.sin_addr.s_addr = htonl(kLoopback);
    tool.sin_port = htons(kPorts.artNetLocalPort);
    while (!done) {  // answers the refresh's poll, whenever it goes out
      // The two replies differ in the last MAC byte alone, so they look like two devices on one
      // address. Repeating them every 50 ms means that some arrive while the refresh is listening,
      // whenever it begins.
      for (const std::uint8_t last : {0x01, 0x02}) {
        ArtPollReplyContent c;
        c.address = kShared;
        c.mac = {0x02, 0x00, 0x00, 0x00, 0x00, last};
        c.shortName = "Twin";
        const Bytes reply = BuildArtPollReply(c);
        ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&tool),
                 sizeof tool);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  Refresh(2);
  // The thread uses `fd` and `done` from this scope, so it has to be stopped and joined before the
  // socket is closed and the test returns.
  done = true;
  twins.join();
  const int twin = RowOfMac(Mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01});
  ASSERT_GE(twin, 0);
  EXPECT_EQ(Cell(twin, RigTableModel::kState), "duplicate address");
  Select({twin});
  rig().locateButton()->click();
  // Checked straight after the click, without waiting: the refusal has to come before any work is
  // started. RunArtNetAction would not show the difference.
  EXPECT_FALSE(app_->rig().Busy());
  EXPECT_NE(rig().statusLine()->text().indexOf("127.0.0.70 answers as 02:00:00:00:00:01 (Art-Net "
                                               "node) and 02:00:00:00:00:02 (Art-Net node)"),
            -1)
      << rig().statusLine()->text().toStdString();
  WaitUntil([] { return false; }, std::chrono::milliseconds(200));
  std::uint8_t buffer[600];
  ssize_t heard = 0;
  // The refresh's polls may be there; nothing else.
  while ((heard = ::recv(nodeSide, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    // A datagram that is no Art-Net packet gives 0 here, which is not the poll's code, so it fails
    // the test too. The loop ends when the non-blocking recv finds the queue empty.
    EXPECT_EQ(ArtNetOpCode(ByteView(buffer, static_cast<std::size_t>(heard))).value_or(0),
              artnet::kOpPoll);
  }
  ::close(nodeSide);
  ::close(fd);
  EXPECT_EQ(Cell(twin, RigTableModel::kProgress), "");
}

TEST_F(RigWindowEndToEnd, AChangeTheNodeDoesNotConfirmIsNoOk) {
  StartRig(1, {}, 1);
  Refresh(2);
  const int row = RowOf(simulator_->NodeSnapshot(1));
  // Stopped after the refresh, so the row is listed and the button enabled, but nobody is there to
  // answer the request.
  simulator_->Stop();
  RunArtNetAction(row, rig().locateButton());
  const QString result = Cell(row, RigTableModel::kProgress);
  EXPECT_NE(result, "ok");
  EXPECT_EQ(result, "indicator: asked locate, node says no answer");
  EXPECT_EQ(rig().locateButton()->accessibleName(), "Locate") << "the indicator was not confirmed";
}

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
    // The firmware of its AutoPatch reply (1.07), not its Art-Net version (1.05).
    EXPECT_EQ(Cell(row, RigTableModel::kFirmware), "1.07");
    EXPECT_EQ(Cell(row, RigTableModel::kArtNetPort).toStdString(), std::to_string(node.anPort));
    // Splits the node's universe number into net, subnet and universe, the reverse of the sum in
    // PortsText. For example, 291 gives 1:2:3, since 291 >> 8 is 1, (291 >> 4) & 15 is 2 and 291 &
    // 15 is 3.
    EXPECT_EQ(Cell(row, RigTableModel::kUniverse).toStdString(),
              Format("%d:%d:%d (%d)", node.universe >> 8, (node.universe >> 4) & 0xF,
                     node.universe & 0xF, node.universe));
    EXPECT_EQ(Cell(row, RigTableModel::kOutputs), "1,2,3,4");
    EXPECT_EQ(Cell(row, RigTableModel::kAutoPatch), "0 / 4");
    EXPECT_EQ(Cell(row, RigTableModel::kState), "online");
  }
  // The rig's discovery is its own: the main window's list stays empty,
  // late answers included...
  WaitUntil([] { return false; }, std::chrono::milliseconds(300));
  // The wait just before gives late answers time to arrive; an empty list right after the refresh
  // would prove little.
  EXPECT_EQ(window().ListCount(ctl::kDeviceList), 0);
  // ...and its own Discover fills it as before.
  Click(ctl::kDiscover);
  ASSERT_TRUE(WaitUntil([&] { return window().ListCount(ctl::kDeviceList) == 5; }));

  // The filter matches any column.
  rig().filter()->setText(QString::fromStdString(FormatIpv4(simulator_->NodeSnapshot(3).address)));
  // The filter acts on the proxy, so the count is taken there; the model keeps its five rows.
  EXPECT_EQ(rig().proxy()->rowCount(), 1);
  rig().filter()->setText(QString());
  EXPECT_EQ(rig().proxy()->rowCount(), 5);
}

TEST_F(RigWindowEndToEnd, TheFirstOpenListsTheRigWithoutAClick) {
  StartRig(3, {}, 1);
  // No Refresh call comes first: StartRig has already waited for the refresh that opening the
  // window starts, and 3 + 1 nodes must be listed.
  EXPECT_EQ(model().rowCount(), 4);
  // Opened again, it keeps what it shows and asks nothing more.
  rig().hide();
  app_->rigMenu().showAction()->trigger();
  EXPECT_FALSE(app_->rig().Busy());
}

TEST_F(RigWindowEndToEnd, ANodeThatStopsAnsweringStaysInTheList) {
  StartRig(3);
  Refresh(3);
  simulator_->Stop();
  Refresh(3);
  for (int row = 0; row < 3; ++row) {
    // Compared by its beginning because the time that follows changes from run to run.
    EXPECT_TRUE(Cell(row, RigTableModel::kState).startsWith("not answering (last seen "))
        << Cell(row, RigTableModel::kState).toStdString();
  }
}

// sendEvent delivers directly and returns after the widget has handled the event, so the effects
// of the key can be checked on the next line. It does not take ownership, which is why the events
// can live on the stack.
void PressEscape(QWidget* target) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

Bytes RandomImage(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. The remainder of
  // a division by 255 is 0 to 254, which keeps 0xFF out of the whole image.
  std::mt19937 random(seed);
  Bytes image(size);
  for (auto& b : image) b = static_cast<std::uint8_t>(random() % 255);  // never 0xFF at the end
  return image;
}

TEST_F(RigWindowEndToEnd, UpgradesThreeSelectedNodesAndShowsTheFaultyOnesResult) {
  sim::FaultOptions rejecting;
  rejecting.rejectImage = true;
  // The fault belongs to simulator index 2, the last of the three nodes selected below; node 3 is
  // left out of the selection.
  StartRig(4, {{2, rejecting}});
  Refresh(4);
  const Bytes image = RandomImage(3000, 7);
  const auto path = folder_ / "firmware.srec";
  driving::WriteSrecImage(path, image);
  std::vector<int> rows;
  // Filled in simulator order, so rows[i] stays the row of node i in the checks after the upgrade.
  for (int i = 0; i < 3; ++i) rows.push_back(RowOf(simulator_->NodeSnapshot(i)));
  Select(rows);
  ModalAnswerer answerer;
  answerer.fileToOpen = path.string();
  rig().upgradeButton()->click();
  // Two waits are needed: the first sees the upgrade start, as the second alone could succeed
  // before it had begun. An upgrade is given 60 seconds.
  ASSERT_TRUE(WaitUntil([&] { return app_->rig().Busy(); }));
  ASSERT_TRUE(WaitUntil([&] { return !app_->rig().Busy(); }, std::chrono::seconds(60)));
  ASSERT_FALSE(answerer.texts.empty());
  EXPECT_NE(answerer.texts.front().find("3 node(s)"), std::string::npos) << answerer.texts.front();

  for (int i = 0; i < 2; ++i) {
    const sim::SimNode node = simulator_->NodeSnapshot(i);
    EXPECT_EQ(Cell(rows[i], RigTableModel::kProgress), "ok") << i;
    // The flash may be longer than the image, so the beginning is compared. This check must come
    // first, or std::equal would read past the end of a shorter flash.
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

TEST_F(RigWindowEndToEnd, EscapeDuringAnUpgradeAsksFirstAndAQuitNamesTheNodesLeftBehind) {
  // Each node stops answering a few blocks in, as one unplugged would: the
  // upgrade is still running when Escape is pressed.
  sim::FaultOptions vanishing;
  vanishing.vanishAfterBlocks = 3;
  StartRig(3, {{0, vanishing}, {1, vanishing}, {2, vanishing}});
  Refresh(3);
  const auto path = folder_ / "firmware.srec";
  driving::WriteSrecImage(path, RandomImage(10000, 3));
  Select({0, 1, 2});
  ModalAnswerer answerer;
  answerer.fileToOpen = path.string();
  rig().upgradeButton()->click();
  // Waits until each of the three rows shows progress above zero. `percent` is empty until there
  // is something to report, so it is tested before it is read.
  ASSERT_TRUE(WaitUntil([&] {
    for (int row = 0; row < 3; ++row) {
      if (!model().Row(row).percent || *model().Row(row).percent == 0) return false;
    }
    return true;
  }));

  // Enter on the question keeps the window and the upgrade.
  answerer.texts.clear();
  answerer.answerDefault = true;
  PressEscape(window().Control(ctl::kBoardIp));
  ASSERT_EQ(answerer.texts.size(), 1u);
  EXPECT_EQ(answerer.texts[0],
            "An upgrade is running on 3 nodes. Quit and leave them in their bootloader?");
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(app_->rig().Busy());

  answerer.answerDefault = false;  // Yes
  PressEscape(window().Control(ctl::kBoardIp));
  // The texts were not cleared in between: one question from each Escape.
  EXPECT_EQ(answerer.texts.size(), 2u);
  EXPECT_FALSE(window().isVisible());
  // One message covers the whole upgrade and must contain the addresses of all three nodes.
  ASSERT_EQ(app_->dialog().LeftBehind().size(), 1u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(app_->dialog().LeftBehind()[0].find(FormatIpv4(simulator_->NodeSnapshot(i).address)),
              std::string::npos)
        << app_->dialog().LeftBehind()[0];
  }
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
  // selectRow counts rows as the table shows them, so the model row is mapped through the proxy
  // first.
  rig().table()->selectRow(rig().proxy()->mapFromSource(model().index(RowOf(target), 0)).row());
  rig().openButton()->click();
  // Waits for the node's own netmask to reach the field before the test types over it.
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
  // One field of one node differs from the backup, hence one change. The texts were cleared above,
  // so front() is the restore's question.
  EXPECT_NE(answerer.texts.front().find("1 change(s)"), std::string::npos)
      << answerer.texts.front();
  // `target` was copied before the edit and still holds the original netmask, the value the
  // restore has to bring back.
  EXPECT_EQ(simulator_->NodeSnapshot(1).netmask, target.netmask);
  EXPECT_EQ(Cell(RowOf(target), RigTableModel::kProgress), "restored and verified");
}

TEST_F(RigWindowEndToEnd, DoubleClickOpensTheNodeInTheMainWindow) {
  StartRig(3);
  Refresh(3);
  const sim::SimNode node = simulator_->NodeSnapshot(2);
  const QModelIndex cell =
      rig().proxy()->mapFromSource(model().index(RowOf(node), RigTableModel::kName));
  // Emits the table's signal directly instead of simulating the mouse. The index has to be one of
  // the proxy's, as the table itself would pass.
  emit rig().table()->doubleClicked(cell);
  // The address is there as soon as the signal returns, while the netmask has to be waited for.
  EXPECT_EQ(TextOf(ctl::kBoardIp), FormatIpv4(node.address));
  ASSERT_TRUE(WaitUntil([&] { return TextOf(ctl::kNetmask) == FormatIpv4(node.netmask); }));
}

}  // namespace
}  // namespace varnok::e2e
