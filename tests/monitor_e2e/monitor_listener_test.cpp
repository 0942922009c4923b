// The listener's multicast groups, read back from what the system reports
// for this namespace: the universes watched plus discovery's, no others,
// and a group left when its universe is no longer watched.
#include "monitor/monitor_listener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/text_format.h"
#include "sim/loopback_only.h"

namespace varnok::monitor {
namespace {

std::string IgmpTable() {
  std::ifstream file("/proc/net/igmp");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Joined(std::uint16_t universe) {
  const Ipv4 group = sacn::MulticastGroup(universe);
  // /proc lists a group in hexadecimal, its bytes in network order.
  const std::string text = Format("%02X%02X%02X%02X", group & 0xFF, (group >> 8) & 0xFF,
                                  (group >> 16) & 0xFF, group >> 24);
  return IgmpTable().find(text) != std::string::npos;
}

TEST(MonitorListenerTest, JoinsTheWatchedGroupsAndLeavesThoseNoLongerWatched) {
  std::string others;
  if (!sim::OnlyLoopbackInterfaces(&others))
    GTEST_SKIP() << "needs a namespace with only the loopback; found " << others;
  ASSERT_EQ(std::system("ip link set lo multicast on"), 0);
  DmxMonitor monitor;
  rig::SteadyClock clock;
  MonitorListener listener(monitor, clock);
  ListenerOptions options;
  options.artNet = false;
  options.sacnPort = 25569;
  options.interfaces = {kLoopback};
  ASSERT_EQ(listener.Open(options), "");
  EXPECT_TRUE(Joined(sacn::kDiscoveryUniverse));

  listener.Watch(std::vector<std::uint16_t>{1, 2, 513});
  EXPECT_TRUE(Joined(1));
  EXPECT_TRUE(Joined(2));
  EXPECT_TRUE(Joined(513));
  EXPECT_FALSE(Joined(3));
  EXPECT_TRUE(listener.joinFailures().empty());

  listener.Watch(std::vector<std::uint16_t>{2});
  EXPECT_FALSE(Joined(1));
  EXPECT_TRUE(Joined(2));
  EXPECT_FALSE(Joined(513));
  EXPECT_TRUE(Joined(sacn::kDiscoveryUniverse));
  EXPECT_EQ(listener.joinedUniverses(), (std::set<std::uint16_t>{2, sacn::kDiscoveryUniverse}));
}

TEST(MonitorListenerTest, ASecondListenerSharesThePortsAFirstHolds) {
  std::string others;
  if (!sim::OnlyLoopbackInterfaces(&others))
    GTEST_SKIP() << "needs a namespace with only the loopback; found " << others;
  DmxMonitor monitor;
  rig::SteadyClock clock;
  MonitorListener first(monitor, clock), second(monitor, clock);
  ListenerOptions options;
  options.artNetPort = 26465;
  options.sacnPort = 25570;
  options.interfaces = {kLoopback};
  EXPECT_EQ(first.Open(options), "");
  EXPECT_EQ(second.Open(options), "");
}

}  // namespace
}  // namespace varnok::monitor
