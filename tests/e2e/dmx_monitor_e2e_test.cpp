// The DMX monitor's window end to end: the real dialog (offscreen) on a real
// ArtNetLink and a real sACN socket, fed by ArtDmx and sACN datagrams the
// test sends from sockets of its own; the rig's RDM on the same link while
// the monitor listens; and the names the replies to a Refresh give. Time
// for the monitor stands still (an injected clock), so no source is lost
// while a slow run looks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <set>

#include "e2e/e2e_support.h"
#include "rig/artnet/artnet_discovery.h"
#include "support/fake_network.h"
#include "ui/artnet_link.h"
#include "ui/dmx_monitor_dialog.h"
#include "ui/dmx_monitor_feed.h"
#include "ui/dmx_monitor_host.h"
#include "ui/dmx_universe_table_model.h"
#include "ui/level_grid.h"
#include "ui/rdm_devices_dialog.h"
#include "ui/rig_controller.h"
#include "ui/rig_table_model.h"
#include "ui/rig_window.h"
#include "ui/source_colors.h"
#include "ui/window_menu.h"

// The monitor's own test sender.
#include "monitor/loopback_sender.h"
#include "monitor/sacn_sender.h"

namespace varnok::e2e {
namespace {

using monitor::Protocol;
using monitor::testing::ArtDmx;
using monitor::testing::SacnSource;
using Model = DmxUniverseTableModel;

constexpr std::uint16_t kNodePort = 28454;   // the simulated nodes' Art-Net port
constexpr std::uint16_t kLocalPort = 28455;  // the link's, in place of 6454
constexpr std::uint16_t kSacnPort = 28568;   // the monitor's, in place of 5568
constexpr Ipv4 kLoopback = 0x7F000001;

using Sender = monitor::testing::LoopbackSender;

// A sender on an address of its own, as the node at that address.
class SenderAt {
 public:
  explicit SenderAt(Ipv4 address) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
  }
  ~SenderAt() { ::close(fd_); }
  SenderAt(const SenderAt&) = delete;
  SenderAt& operator=(const SenderAt&) = delete;
  void To(std::uint16_t port, const Bytes& datagram) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(kLoopback);
    EXPECT_EQ(::sendto(fd_, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
  }

 private:
  int fd_;
};

class DmxMonitorEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped()) return;
    link_ = std::make_unique<ArtNetLink>(kLocalPort);
  }
  void OpenMonitor() {
    feed_ = std::make_unique<DmxMonitorFeed>(*link_, kSacnPort, clock_);
    feed_->Start();
    ASSERT_EQ(feed_->Problems(), "");
    dialog_ = std::make_unique<DmxMonitorDialog>(*feed_);
    dialog_->show();
  }
  void TearDown() override {
    dialog_.reset();
    feed_.reset();
    link_.reset();
    EndToEnd::TearDown();
  }

  // The row as the table shows it, by the universe's text.
  int ShownRow(const QString& protocol, const QString& universe) {
    QSortFilterProxyModel* proxy = dialog_->proxy();
    for (int row = 0; row < proxy->rowCount(); ++row) {
      if (proxy->index(row, Model::kProtocol).data().toString() == protocol &&
          proxy->index(row, Model::kUniverse).data().toString() == universe) {
        return row;
      }
    }
    return -1;
  }
  QString Shown(int row, int column) {
    return dialog_->proxy()->index(row, column).data().toString();
  }
  // Waits for the monitor to have heard `packets` in all, then shows it.
  void WaitForPackets(std::uint64_t packets) {
    ASSERT_TRUE(WaitUntil([&] {
      std::uint64_t heard = 0;
      for (const auto& universe : feed_->monitor().Universes()) heard += universe.packets;
      return heard >= packets;
    })) << "heard too little";
    dialog_->RefreshTables();
  }
  QString GridCell(int channel) {
    return dialog_->grid()->model().IndexOf(channel).data().toString();
  }
  int Winner(int channel) {
    return dialog_->grid()->model().shown().winners[static_cast<std::size_t>(channel - 1)];
  }

  rig::testing::FakeClock clock_;
  std::unique_ptr<ArtNetLink> link_;
  std::unique_ptr<DmxMonitorFeed> feed_;
  std::unique_ptr<DmxMonitorDialog> dialog_;
};

TEST_F(DmxMonitorEndToEnd, UniversesOfBothProtocolsWithTheirStatesSourcesAndWinningLevels) {
  OpenMonitor();
  Sender desk, backup, sacnA, sacnB, sacnLow;
  // Art-Net 0:1:2 (18) from two senders: a conflict; HTP per channel.
  desk.To(kLocalPort, ArtDmx(0x012, {10, 200, 0}, 1));
  backup.To(kLocalPort, ArtDmx(0x012, {50, 100, 0}, 1));
  // sACN 7: two sources at priority 100, a conflict.
  SacnSource a{1, 100}, b{2, 100}, low{3, 50};
  sacnA.To(kSacnPort, a.Packet(7, {255, 0, 30}));
  sacnB.To(kSacnPort, b.Packet(7, {0, 128, 30}));
  // sACN 9: a source at 100 with one at 50 behind it.
  sacnA.To(kSacnPort, a.Packet(9, {40}));
  sacnLow.To(kSacnPort, low.Packet(9, {250}));
  WaitForPackets(6);

  struct Row {
    const char* protocol;
    const char* universe;
    const char* state;
    int sources;
    bool marked;
  };
  const Row rows[] = {{"Art-Net", "0:1:2 (18)", "conflict", 2, true},
                      {"sACN", "7", "conflict", 2, true},
                      {"sACN", "9", "backed-up", 2, false}};
  ASSERT_EQ(dialog_->proxy()->rowCount(), 3);
  for (const Row& expected : rows) {
    const int row = ShownRow(expected.protocol, expected.universe);
    ASSERT_GE(row, 0) << expected.protocol << " " << expected.universe;
    EXPECT_EQ(Shown(row, Model::kState), expected.state) << expected.universe;
    EXPECT_EQ(Shown(row, Model::kSources).toInt(), expected.sources) << expected.universe;
    const QVariant mark = dialog_->proxy()->index(row, Model::kUniverse).data(Qt::BackgroundRole);
    EXPECT_EQ(mark.isValid(), expected.marked) << expected.universe;
  }

  // The Art-Net universe: each channel from the higher of the two.
  dialog_->universes()->selectRow(ShownRow("Art-Net", "0:1:2 (18)"));
  ASSERT_EQ(dialog_->chosen(), (DmxMonitorDialog::Chosen{Protocol::kArtNet, 0x012}));
  EXPECT_EQ(GridCell(1), "50\n20%");
  EXPECT_EQ(GridCell(2), "200\n78%");
  EXPECT_EQ(Winner(1), 1) << "the backup desk, heard second";
  EXPECT_EQ(Winner(2), 0);
  EXPECT_EQ(dialog_->grid()->model().IndexOf(1).data(Qt::BackgroundRole).value<QBrush>().color(),
            SourceTint(1));
  ASSERT_EQ(dialog_->grid()->legend().size(), 2u);
  EXPECT_EQ(dialog_->grid()->legend()[0]->text(), "127.0.0.1");
  ASSERT_EQ(dialog_->sources()->rowCount(), 2);
  EXPECT_EQ(dialog_->sources()->item(0, 7)->text(), "live");

  // sACN 7: the same priority, so the higher level of each channel.
  dialog_->Choose(Protocol::kSacn, 7);
  EXPECT_EQ(GridCell(1), "255\n100%");
  EXPECT_EQ(GridCell(2), "128\n50%");
  EXPECT_EQ(Winner(1), 0);
  EXPECT_EQ(Winner(2), 1);
  EXPECT_EQ(dialog_->grid()->legend()[1]->text(), "Source 2 (127.0.0.1)");
  EXPECT_EQ(dialog_->sources()->item(1, 2)->text(), "100") << "its priority";

  // sACN 9: priority wins over level.
  dialog_->Choose(Protocol::kSacn, 9);
  EXPECT_EQ(GridCell(1), "40\n16%");
  EXPECT_EQ(Winner(1), 0);
}

TEST_F(DmxMonitorEndToEnd, FilterSortAndPauseFreezeTheViewsButNotTheListening) {
  OpenMonitor();
  Sender sender;
  SacnSource source{1, 100};
  for (const std::uint16_t universe : {30, 4, 12}) {
    sender.To(kSacnPort, source.Packet(universe, {1}));
  }
  sender.To(kLocalPort, ArtDmx(0x100, {1}));
  WaitForPackets(4);
  dialog_->universes()->sortByColumn(Model::kUniverse, Qt::DescendingOrder);
  QStringList order;
  for (int row = 0; row < dialog_->proxy()->rowCount(); ++row) {
    order << Shown(row, Model::kUniverse);
  }
  EXPECT_EQ(order, (QStringList{"1:0:0 (256)", "30", "12", "4"})) << "by number, not by text";
  dialog_->filter()->setText("art-net");
  EXPECT_EQ(dialog_->proxy()->rowCount(), 1);
  dialog_->filter()->clear();

  dialog_->Choose(Protocol::kSacn, 12);
  EXPECT_EQ(GridCell(1), "1\n0%");
  const auto refreshing = [&] {
    int active = 0;
    for (const QTimer* timer : dialog_->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
      active += timer->isActive();
    }
    return active;
  };
  EXPECT_EQ(refreshing(), 2) << "the tables' and the levels' refresh";
  dialog_->pauseBox()->setChecked(true);
  sender.To(kSacnPort, source.Packet(12, {255}));
  sender.To(kSacnPort, source.Packet(5, {255}));
  ASSERT_TRUE(WaitUntil([&] {
    const auto heard = feed_->monitor().Universe(Protocol::kSacn, 5);
    return heard.has_value();
  })) << "the listening goes on";
  // Nothing will refresh the views while paused: no timer of the dialog runs.
  EXPECT_EQ(refreshing(), 0);
  QApplication::processEvents();
  EXPECT_EQ(dialog_->proxy()->rowCount(), 4);
  EXPECT_EQ(GridCell(1), "1\n0%");
  dialog_->pauseBox()->setChecked(false);
  EXPECT_EQ(refreshing(), 2);
  EXPECT_EQ(dialog_->proxy()->rowCount(), 5);
  EXPECT_EQ(GridCell(1), "255\n100%");
}

// Universe discovery (here sent straight to the port) names the universes a
// source sends: the monitor joins their groups without being told which.
TEST_F(DmxMonitorEndToEnd, JoinsTheGroupsOfTheUniversesDiscoveryAnnounces) {
  OpenMonitor();
  const std::set<std::uint16_t> before = feed_->sacnListener().joinedUniverses();
  EXPECT_EQ(before, std::set<std::uint16_t>{sacn::kDiscoveryUniverse});
  sacn::SacnDiscovery discovery;
  discovery.cid.fill(4);
  discovery.sourceName = "Desk";
  discovery.universes = {20, 21};
  Sender desk;
  desk.To(kSacnPort, sacn::BuildSacnDiscovery(discovery));
  const std::set<std::uint16_t> expected{20, 21, sacn::kDiscoveryUniverse};
  EXPECT_TRUE(WaitUntil([&] { return feed_->sacnListener().joinedUniverses() == expected; }));
}

// The rig window's RDM goes through the same socket the monitor hears
// ArtDmx on: with the monitor open and levels flowing, every device is
// listed and a change reaches it.
TEST_F(DmxMonitorEndToEnd, TheRigsRdmKeepsWorkingWhileTheMonitorListens) {
  sim::SimulatorOptions options;
  options.nodeCount = 0;
  options.artNetNodeCount = 1;
  options.portsPerNode = 4;
  options.rdmDevices = 2;
  options.port = kNodePort;
  StartSimulator(options);
  OpenMonitor();
  ASSERT_TRUE(link_->IsOpen());
  rig::ArtNetDiscovery discovery(link_->port(), kNodePort);
  link_->unclaimed = [&discovery](const Datagram& d) { discovery.OnDatagram(d); };
  discovery.Start();
  ASSERT_TRUE(WaitUntil([&] { return discovery.nodes().Sorted().size() == 1; }));
  const rig::ArtNetNode node = *discovery.nodes().Sorted()[0];
  link_->unclaimed = nullptr;

  Sender desk;
  // Levels wait in the socket beside the RDM answers of each step.
  std::uint8_t sequence = 0;
  const auto sendLevels = [&] {
    for (int i = 0; i < 3; ++i) {
      ++sequence;
      desk.To(kLocalPort, ArtDmx(0x001, {sequence, 77}, sequence));
    }
  };
  sendLevels();
  RdmDevicesDialog rdm(*link_, node, kNodePort);
  rdm.show();
  ASSERT_TRUE(WaitUntil([&] { return !rdm.Busy(); }));
  ASSERT_EQ(rdm.table()->rowCount(), 8) << rdm.Status().toStdString();
  rdm.table()->selectRow(0);
  const QString uid = rdm.table()->item(0, RdmDevicesDialog::kUid)->text();
  rdm.startAddressBox()->setValue(201);
  sendLevels();
  rdm.applyButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return !rdm.Busy(); }));
  EXPECT_TRUE(rdm.Status().contains(" → 201: ok")) << rdm.Status().toStdString();
  bool reached = false;
  const sim::SimNode simulated = simulator_->NodeSnapshot(0);
  for (const auto& bind : simulated.artNet->binds) {
    for (const auto& port : bind.ports) {
      for (const auto& device : port.devices) {
        if (QString::fromStdString(UidText(device.uid)) == uid)
          reached = device.startAddress == 201;
      }
    }
  }
  EXPECT_TRUE(reached) << uid.toStdString();

  ASSERT_TRUE(WaitUntil([&] {
    const auto universe = feed_->monitor().Universe(Protocol::kArtNet, 0x001);
    return universe && universe->packets == 6;
  }));
  const auto universe = feed_->monitor().Universe(Protocol::kArtNet, 0x001);
  EXPECT_EQ(universe->sequenceErrors, 0u);
  EXPECT_EQ(universe->sources.size(), 1u) << "the node's RDM answers are no source";
  dialog_->RefreshTables();
  dialog_->Choose(Protocol::kArtNet, 0x001);
  EXPECT_EQ(GridCell(2), "77\n30%");
}

// The whole program as main() puts it together: the Monitor menu in the main
// window opens the monitor, and the rig window, refreshed while the monitor
// listens on its socket, still lists the Art-Net nodes.
TEST_F(DmxMonitorEndToEnd, TheMonitorMenuOpensItBesideTheMainAndRigWindows) {
  sim::SimulatorOptions options;
  options.nodeCount = 1;
  options.artNetNodeCount = 2;
  options.port = kNodePort;
  StartSimulator(options);
  link_.reset();
  StartTool(PortConfig{28970, kNodePort, kLocalPort, kSacnPort});
  DmxMonitorHost& host = app_->monitor();
  QStringList menus;
  for (QAction* action : window().MenuBar()->actions()) menus << action->text();
  ASSERT_GE(menus.size(), 2);
  EXPECT_EQ(menus[menus.size() - 2], "&Monitor") << menus.join(' ').toStdString();

  host.menu().showAction()->trigger();
  ASSERT_NE(host.dialog(), nullptr);
  EXPECT_TRUE(host.dialog()->isVisible());
  EXPECT_EQ(host.feed()->Problems(), "");
  Sender desk;
  desk.To(kLocalPort, ArtDmx(0x003, {99}));
  ASSERT_TRUE(WaitUntil(
      [&] { return host.feed()->monitor().Universe(Protocol::kArtNet, 0x003).has_value(); }));

  app_->rigMenu().showAction()->trigger();
  ASSERT_NE(app_->rigWindow(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !app_->rig().Busy(); }));
  EXPECT_EQ(app_->rigModel().rowCount(), 3) << "our node and both Art-Net nodes";
  EXPECT_TRUE(host.dialog()->isVisible());

  // A second use brings the same window back.
  host.dialog()->hide();
  host.menu().showAction()->trigger();
  EXPECT_TRUE(host.dialog()->isVisible());
  host.dialog()->RefreshTables();
  EXPECT_EQ(host.dialog()->proxy()->rowCount(), 1);
}

// The monitor sends no ArtPoll of its own: the rig's Refresh polls on the
// link the monitor hears, and the replies name the Art-Net sources at their
// addresses in the source list and the legend.
TEST_F(DmxMonitorEndToEnd, TheRigsRefreshNamesArtNetSourcesByTheirNodesShortNames) {
  sim::SimulatorOptions options;
  options.nodeCount = 0;
  options.artNetNodeCount = 1;
  options.port = kNodePort;
  StartSimulator(options);
  const std::string nodeAddress = "127.0.0.2";
  const QString name = QString::fromStdString(simulator_->NodeSnapshot(0).artNet->shortName);
  ASSERT_FALSE(name.isEmpty());
  link_.reset();
  StartTool(PortConfig{28970, kNodePort, kLocalPort, kSacnPort});
  DmxMonitorHost& host = app_->monitor();
  host.menu().showAction()->trigger();
  ASSERT_NE(host.dialog(), nullptr);
  app_->rigMenu().showAction()->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !app_->rig().Busy(); }));
  ASSERT_EQ(app_->rigModel().rowCount(), 1);

  const SenderAt node(*ParseIpv4(nodeAddress));
  Sender desk;  // 127.0.0.1: no node answered from there
  node.To(kLocalPort, ArtDmx(0x004, {50}));
  desk.To(kLocalPort, ArtDmx(0x004, {60}));
  ASSERT_TRUE(WaitUntil([&] {
    const auto universe = host.feed()->monitor().Universe(Protocol::kArtNet, 0x004);
    return universe && universe->sources.size() == 2;
  }));
  DmxMonitorDialog& dialog = *host.dialog();
  dialog.RefreshTables();
  dialog.Choose(Protocol::kArtNet, 0x004);
  const std::string named = name.toStdString() + " (" + nodeAddress + ")";
  ASSERT_EQ(dialog.sources()->rowCount(), 2);
  EXPECT_EQ(dialog.sources()->item(0, 0)->text().toStdString(), named);
  EXPECT_EQ(dialog.sources()->item(1, 0)->text().toStdString(), "127.0.0.1");
  ASSERT_EQ(dialog.grid()->legend().size(), 2u);
  EXPECT_EQ(dialog.grid()->legend()[0]->text().toStdString(), named);
  EXPECT_EQ(dialog.grid()->legend()[1]->text().toStdString(), "127.0.0.1");
}

}  // namespace
}  // namespace varnok::e2e
