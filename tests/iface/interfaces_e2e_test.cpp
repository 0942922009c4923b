// The tool on a laptop with two networks: Discover and Set Board's IP reach
// the nodes behind every interface, or behind the one chosen in the Network
// menu, and the choice outlives the run. The test builds the network in its
// own namespace (tests/CMakeLists.txt runs it through scripts/private-net).
#include <QMenu>
#include <QMenuBar>
#include <memory>
#include <set>
#include <utility>

#include "app/control_ids.h"
#include "cli/cli_process.h"
#include "common/text_format.h"
#include "e2e/e2e_support.h"
#include "iface/nodes_in_namespace.h"
#include "iface/test_network.h"
#include "ui/chosen_interface_setting.h"

namespace varnok::iface {
namespace {

using e2e::WaitUntil;

constexpr const char* kWifi = "eth1 10.1.0.1/24";
constexpr const char* kWired = "eth2 10.2.0.1/24";
constexpr Ipv4 kFactoryAddress = 0xC0A84D05u;  // 192.168.77.5
constexpr Ipv4 kMovedAddress = 0x0A020009u;    // 10.2.0.9

sim::SimulatorOptions Nodes(int count, Ipv4 base, int identityOffset) {
  sim::SimulatorOptions options;
  options.nodeCount = count;
  options.baseAddress = base;
  options.identityOffset = identityOffset;
  return options;
}

using MenuItems = std::vector<std::pair<std::string, bool>>;  // text, checked

class Interfaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) return;
    std::string others;
    if (!sim::OnlyLoopbackInterfaces(&others)) {
      // Never build links beside real interfaces.
      buildError_ = "needs a namespace of its own (scripts/private-net); found " + others;
      return;
    }
    network_ = new TestNetwork;
    if (!network_->Build(&buildError_)) {
      delete network_;
      network_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "building veth links needs root";
    ASSERT_NE(network_, nullptr) << buildError_;
    e2e::App();
    folder_ = std::filesystem::temp_directory_path() /
              ("varnok-iface-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(folder_);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder_.string()));
  }
  void TearDown() override {
    app_.reset();
    nodes_.clear();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Two nodes on the Wi-Fi side; on the wired side one node on its subnet
  // and one with factory settings outside it.
  void StartWifiNodes() { StartNodes(network_->WifiNamespace(), Nodes(2, 0x0A01000Bu, 0)); }
  void StartWiredNodes() {
    StartNodes(network_->WiredNamespace(), Nodes(1, 0x0A02000Bu, 10));
    StartNodes(network_->WiredNamespace(), Nodes(1, kFactoryAddress, 20));
  }
  void StartNodes(const std::string& space, sim::SimulatorOptions options) {
    nodes_.push_back(std::make_unique<NodesInNamespace>(space, std::move(options)));
    std::string error;
    ASSERT_TRUE(nodes_.back()->Start(&error)) << error;
  }
  sim::Simulator& FactoryNode() { return nodes_.back()->simulator(); }

  void StartTool() {
    app_ = std::make_unique<ConfigApp>(PortConfig{}, (folder_ / "Varnok.cfg").string());
    ASSERT_TRUE(app_->Start());
    app_->window().show();
  }
  QtSettingsWindow& window() { return app_->window(); }
  std::string TextOf(int id) { return window().Text(id); }
  void Click(int id) {
    auto* button = qobject_cast<QAbstractButton*>(window().Control(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
  }

  QMenu* NetworkMenu() {
    for (QAction* item : window().MenuBar()->actions()) {
      if (item->text() == "Network") return item->menu();
    }
    return nullptr;
  }
  // Opens the Network menu as a click on it does, and reads its items.
  MenuItems OpenMenu() {
    QMenu* menu = NetworkMenu();
    if (!menu) return {};
    menu->popup(QPoint(0, 0));
    MenuItems items;
    for (QAction* item : menu->actions()) {
      items.emplace_back(item->text().toStdString(), item->isChecked());
    }
    menu->hide();
    return items;
  }
  void Choose(const std::string& text) {
    QMenu* menu = NetworkMenu();
    ASSERT_NE(menu, nullptr);
    menu->popup(QPoint(0, 0));
    QAction* chosen = nullptr;
    for (QAction* item : menu->actions()) {
      if (item->text().toStdString() == text) chosen = item;
    }
    ASSERT_NE(chosen, nullptr) << text;
    chosen->trigger();
    menu->hide();
  }

  // The addresses the device list shows, once `count` nodes have answered
  // and no further reply has come for a while.
  std::multiset<std::string> DiscoveredAddresses(int count) {
    Click(ctl::kDiscover);
    EXPECT_TRUE(WaitUntil([&] { return window().ListCount(ctl::kDeviceList) >= count; }));
    WaitUntil([] { return false; }, std::chrono::milliseconds(500));
    std::multiset<std::string> addresses;
    for (int i = 0; i < window().ListCount(ctl::kDeviceList); ++i) {
      const std::string entry = window().ListText(ctl::kDeviceList, i);
      addresses.insert(entry.substr(entry.find("IP:") + 3));
    }
    return addresses;
  }

  static inline TestNetwork* network_ = nullptr;
  static inline std::string buildError_;
  static inline int counter_ = 0;
  std::filesystem::path folder_;
  std::vector<std::unique_ptr<NodesInNamespace>> nodes_;
  std::unique_ptr<ConfigApp> app_;
};

TEST_F(Interfaces, AllInterfacesFindsTheNodesOfBothLinksOnceEach) {
  StartWifiNodes();
  StartWiredNodes();
  StartTool();
  EXPECT_EQ(OpenMenu(), (MenuItems{{"All interfaces", true}, {kWifi, false}, {kWired, false}}));
  // One copy of the request per link: every node answers once.
  EXPECT_EQ(DiscoveredAddresses(4),
            (std::multiset<std::string>{"10.1.0.11", "10.1.0.12", "10.2.0.11", "192.168.77.5"}));
}

TEST_F(Interfaces, OneInterfaceChosenReachesOnlyItsLink) {
  StartWifiNodes();
  StartWiredNodes();
  StartTool();
  Choose(kWired);
  EXPECT_EQ(OpenMenu(), (MenuItems{{"All interfaces", false}, {kWifi, false}, {kWired, true}}));
  EXPECT_EQ(DiscoveredAddresses(2), (std::multiset<std::string>{"10.2.0.11", "192.168.77.5"}));
  EXPECT_EQ(nodes_.front()->simulator().Counts().received, 0);  // the Wi-Fi side heard nothing
  Choose(kWifi);
  EXPECT_EQ(DiscoveredAddresses(2), (std::multiset<std::string>{"10.1.0.11", "10.1.0.12"}));
}

TEST_F(Interfaces, SetBoardsIpMovesTheFactoryNodeOntoTheWiredSubnet) {
  StartWifiNodes();
  StartWiredNodes();
  StartTool();
  ASSERT_EQ(DiscoveredAddresses(4).count("192.168.77.5"), 1u);
  auto* list = qobject_cast<QComboBox*>(window().Control(ctl::kDeviceList));
  ASSERT_NE(list, nullptr);
  const int factory = list->findText("IP:192.168.77.5", Qt::MatchEndsWith);
  ASSERT_GE(factory, 0);
  list->setCurrentIndex(factory);  // the user picks it
  emit list->activated(factory);
  const sim::SimNode before = FactoryNode().NodeSnapshot(0);
  ASSERT_EQ(TextOf(ctl::kBoardIp), "192.168.77.5");

  auto* address = qobject_cast<QLineEdit*>(window().Control(ctl::kBoardIp));
  address->setText("10.2.0.9");
  Click(ctl::kSetBoardIp);
  ASSERT_TRUE(FactoryNode().WaitUntil(
      [](std::span<const sim::SimNode> nodes) { return nodes[0].address == kMovedAddress; },
      std::chrono::seconds(5)));
  EXPECT_EQ(nodes_.front()->simulator().NodeSnapshot(0).address, 0x0A01000Bu);  // not its MAC

  Click(ctl::kRefresh);
  ASSERT_TRUE(WaitUntil([&] { return TextOf(ctl::kNetmask) == FormatIpv4(before.netmask); }));
  const Mac& mac = before.mac;
  EXPECT_EQ(TextOf(ctl::kMacLine),
            Format("MAC: %02X:%02X:%02X:%02X:%02X:%02X  FlashFlags $%02X", mac[0], mac[1], mac[2],
                   mac[3], mac[4], mac[5], before.flashFlags));
}

// The same move from the command line: the node is found by discovery, its
// settings are not read (its address is on no subnet here), the new address
// goes by MAC as a broadcast, and the read-back at the new address is the
// same MAC.
TEST_F(Interfaces, VarnokCliMovesTheFactoryNodeOntoTheWiredSubnet) {
  StartWifiNodes();
  StartWiredNodes();
  const sim::SimNode before = FactoryNode().NodeSnapshot(0);
  const Mac& m = before.mac;
  const std::string mac =
      Format("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);

  const cli::testing::CliRun run =
      cli::testing::RunCliProgram({"--quiet", "set", mac, "--ip", "10.2.0.9", "--wait", "500"});

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("192.168.77.5 is on no subnet of this machine"), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("192.168.77.5      10.2.0.9          ok"), std::string::npos) << run.out;
  EXPECT_EQ(FactoryNode().NodeSnapshot(0).address, kMovedAddress);
  EXPECT_EQ(nodes_.front()->simulator().NodeSnapshot(0).address, 0x0A01000Bu);  // not its MAC
}

TEST_F(Interfaces, TheChoiceOutlivesTheRun) {
  StartWifiNodes();
  StartWiredNodes();
  StartTool();
  Choose(kWired);
  Click(ctl::kExit);
  app_.reset();
  EXPECT_TRUE(std::filesystem::exists(folder_ / "Varnok" / "Varnok.conf"));
  StartTool();
  EXPECT_EQ(OpenMenu(), (MenuItems{{"All interfaces", false}, {kWifi, false}, {kWired, true}}));
  EXPECT_EQ(DiscoveredAddresses(2), (std::multiset<std::string>{"10.2.0.11", "192.168.77.5"}));
}

TEST_F(Interfaces, AStoredInterfaceThatIsNotUpGivesAllInterfacesAndSaysSo) {
  SaveChosenInterface("eth7");
  StartTool();
  EXPECT_EQ(TextOf(ctl::kStatusLine),
            "Interface eth7 is not up: broadcasts go out on all interfaces.");
  EXPECT_EQ(OpenMenu(), (MenuItems{{"All interfaces", true}, {kWifi, false}, {kWired, false}}));
}

TEST_F(Interfaces, TheMenuListsALinkThatComesUpWhileTheToolRuns) {
  ASSERT_TRUE(network_->SetLinkUp("eth2", false));
  StartTool();
  const MenuItems withoutCable = OpenMenu();
  ASSERT_TRUE(network_->SetLinkUp("eth2", true));
  EXPECT_EQ(withoutCable, (MenuItems{{"All interfaces", true}, {kWifi, false}}));
  EXPECT_EQ(OpenMenu(), (MenuItems{{"All interfaces", true}, {kWifi, false}, {kWired, false}}));
}

TEST_F(Interfaces, NoAnswerNamesTheInterfaceDiscoverLookedOn) {
  StartWiredNodes();
  StartTool();
  Choose(kWifi);
  Click(ctl::kDiscover);
  ASSERT_TRUE(WaitUntil([&] {
    return TextOf(ctl::kStatusLine) == "No node answered on " + std::string(kWifi) + ".";
  }));
  EXPECT_EQ(window().ListCount(ctl::kDeviceList), 0);
}

}  // namespace
}  // namespace varnok::iface
