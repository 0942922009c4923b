/*
 * Drives the tool's main window against simulated nodes. Each test starts the simulator, then the
 * tool, clicks Discover and waits for the window to fill, since the replies arrive while the event
 * loop runs. Results are checked on both sides: the text the window shows and the state the
 * simulated nodes hold.
 */
#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/control_ids.h"
#include "e2e/e2e_support.h"

namespace varnok::e2e {
namespace {

// The simulator must be given the same nodePort as the tool, or Discover would find no nodes.
constexpr PortConfig kTestPorts{19999, 16454};

sim::SimulatorOptions Nodes(int count, std::uint16_t port) {
  sim::SimulatorOptions options;
  options.nodeCount = count;
  options.port = port;
  return options;
}

// The node whose MAC sorts first, as the device list shows it.
sim::SimNode LowestMacNode(sim::Simulator& simulator) {
  // Node 0 is read without a check, so the simulator must hold at least one node.
  sim::SimNode lowest = simulator.NodeSnapshot(0);
  for (int i = 1; i < simulator.NodeCount(); ++i) {
    const sim::SimNode node = simulator.NodeSnapshot(i);
    if (node.mac < lowest.mac) lowest = node;
  }
  return lowest;
}

TEST_F(EndToEnd, DiscoverListsSortedNodesAndShowsTheLowestMacsSettings) {
  StartSimulator(Nodes(3, kTestPorts.nodePort));
  StartTool(kTestPorts);
  Click(ctl::kDiscover);
  // The list count alone is not enough to wait for: the settings of the selected node fill in
  // separately, and the checks below would read empty fields.
  ASSERT_TRUE(WaitUntil([&] {
    return window().ListCount(ctl::kDeviceList) == 3 && !TextOf(ctl::kNetmask).empty() &&
           window().Text(ctl::kOutputsLine) != "";
  }));
  std::vector<std::string> entries;
  for (int i = 0; i < 3; ++i) entries.push_back(window().ListText(ctl::kDeviceList, i));
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
  EXPECT_EQ(window().ListSelection(ctl::kDeviceList), 0);

  const sim::SimNode lowest = LowestMacNode(*simulator_);
  EXPECT_EQ(TextOf(ctl::kBoardIp), FormatIpv4(lowest.address));
  EXPECT_EQ(TextOf(ctl::kNetmask), FormatIpv4(lowest.netmask));
  EXPECT_EQ(TextOf(ctl::kBroadcastIp), FormatIpv4(lowest.broadcast));
  EXPECT_EQ(TextOf(ctl::kServerIp), FormatIpv4(lowest.server));
  EXPECT_EQ(TextOf(ctl::kGatewayIp), FormatIpv4(lowest.gateway));
  EXPECT_EQ(TextOf(ctl::kArtNetPort), std::to_string(lowest.anPort));
  // A list entry starts with the 17-character MAC; the 5 characters of "MAC: " in front make up
  // the 22 compared here.
  EXPECT_EQ(TextOf(ctl::kMacLine).substr(0, 22), entries[0].substr(0, 17).insert(0, "MAC: "));
  EXPECT_NE(TextOf(ctl::kMacLine).find("FlashFlags $"), std::string::npos);
}

TEST_F(EndToEnd, NetmaskUpdateReachesTheNodeAndReadsBack) {
  StartSimulator(Nodes(2, kTestPorts.nodePort));
  StartTool(kTestPorts);
  Click(ctl::kDiscover);
  ASSERT_TRUE(WaitUntil(
      [&] { return window().ListCount(ctl::kDeviceList) == 2 && !TextOf(ctl::kNetmask).empty(); }));
  // Taken before the change, so that the wait below can find the same node by its MAC.
  const sim::SimNode target = LowestMacNode(*simulator_);
  TypeInto(ctl::kNetmask, "255.255.0.0");
  Click(ctl::kUpdateNetmask);
  ASSERT_TRUE(simulator_->WaitUntil(
      [&](std::span<const sim::SimNode> nodes) {
        return std::any_of(nodes.begin(), nodes.end(), [&](const sim::SimNode& n) {
          return n.mac == target.mac && n.netmask == 0xFFFF0000u;
        });
      },
      std::chrono::seconds(5)));
  // The node can hold the new netmask before the window has handled its answer, so the status line
  // needs a wait of its own.
  ASSERT_TRUE(WaitUntil([&] { return TextOf(ctl::kStatusLine) == "JOB 151, 3 bytes ---> OK!"; }));
  // Forget what the window shows, then read the node again.
  TypeInto(ctl::kNetmask, "");
  Click(ctl::kDiscover);  // takes the emptied field, then selects and refreshes
  ASSERT_TRUE(WaitUntil([&] { return TextOf(ctl::kNetmask) == "255.255.0.0"; }));
  // Refresh must replace text that was typed but never sent with the value the node holds.
  TypeInto(ctl::kNetmask, "typed, not taken");
  Click(ctl::kRefresh);
  ASSERT_TRUE(WaitUntil([&] { return TextOf(ctl::kNetmask) == "255.255.0.0"; }));
}

TEST_F(EndToEnd, DmxTestGoesToTheAddressTypedAfterDiscoverSelectedAnother) {
  StartSimulator(Nodes(2, kTestPorts.nodePort));
  StartTool(kTestPorts);
  Click(ctl::kDiscover);
  ASSERT_TRUE(WaitUntil(
      [&] { return window().ListCount(ctl::kDeviceList) == 2 && !TextOf(ctl::kNetmask).empty(); }));
  const sim::SimNode selected = LowestMacNode(*simulator_);
  ASSERT_EQ(TextOf(ctl::kBoardIp), FormatIpv4(selected.address));
  // With two nodes the indexes are 0 and 1, so 1 - other is the selected node.
  const int other = simulator_->NodeSnapshot(0).mac == selected.mac ? 1 : 0;
  TypeInto(ctl::kBoardIp, FormatIpv4(simulator_->NodeSnapshot(other).address));
  Click(ctl::kDmxTest);
  ASSERT_TRUE(simulator_->WaitUntil(
      [&](std::span<const sim::SimNode> nodes) { return nodes[other].dmxTestOn; },
      std::chrono::seconds(5)));
  // The address field decides the target, not the list selection, so the selected node must stay
  // untouched.
  EXPECT_FALSE(simulator_->NodeSnapshot(1 - other).dmxTestOn);
  Click(ctl::kDmxStop);
  ASSERT_TRUE(simulator_->WaitUntil(
      [&](std::span<const sim::SimNode> nodes) { return !nodes[other].dmxTestOn; },
      std::chrono::seconds(5)));
}

TEST_F(EndToEnd, RealPortsDiscoverAndCloseWritesTheSettingsFile) {
  StartSimulator(Nodes(3, 6454));
  StartTool(PortConfig{});
  Click(ctl::kDiscover);
  ASSERT_TRUE(WaitUntil(
      [&] { return window().ListCount(ctl::kDeviceList) == 3 && !TextOf(ctl::kBoardIp).empty(); }));
  const std::string target = TextOf(ctl::kBoardIp);
  Click(ctl::kExit);
  app_.reset();  // runs the close sequence
  std::ifstream file(folder_ / "Varnok.cfg", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  // The file starts with the board address as one length byte followed by its characters: a
  // nine-character address is stored as 9 and then the text.
  EXPECT_EQ(static_cast<std::size_t>(bytes[0]), target.size());
  EXPECT_EQ(bytes.substr(1, target.size()), target);
  // The next start reads it back.
  StartTool(PortConfig{});
  // Discover has not been clicked since this start, so the address comes from the settings file.
  EXPECT_EQ(TextOf(ctl::kBoardIp), target);
}

TEST_F(EndToEnd, RefreshShowsTheArtNetVersionAndAFaderReachesTheNode) {
  StartSimulator(Nodes(1, kTestPorts.nodePort));
  StartTool(kTestPorts);
  Click(ctl::kDiscover);
  // ArtTodData follows the ArtPollReply in a datagram of its own.
  ASSERT_TRUE(WaitUntil([&] {
    return !TextOf(ctl::kVersionLine).empty() && !TextOf(ctl::kArtNetUniverse).empty() &&
           !TextOf(ctl::kRdmUidLine).empty();
  }));
  const sim::SimNode node = simulator_->NodeSnapshot(0);
  // rfind with position 0 can match only at the start, which makes this a prefix test; text after
  // the long name is allowed.
  EXPECT_EQ(TextOf(ctl::kVersionLine).rfind("V1.05 - " + node.longName, 0), 0u);
  EXPECT_EQ(TextOf(ctl::kArtNetUniverse), std::to_string(node.universe));
  EXPECT_EQ(TextOf(ctl::kRdmUidLine).substr(0, 8), "RDM ID =");
  auto* fader = qobject_cast<QSlider*>(window().Control(ctl::kFaders[2]));
  ASSERT_NE(fader, nullptr);
  // The slider runs opposite to the level: 255 - 55 = 200. Index 2 counts from zero, which is
  // channel 3.
  fader->setValue(55);  // as a user drags it: level 200 on channel 3
  ASSERT_TRUE(simulator_->WaitUntil(
      [](std::span<const sim::SimNode> nodes) { return nodes[0].dmxLevels[2] == 200; },
      std::chrono::seconds(5)));
}

}  // namespace
}  // namespace varnok::e2e
