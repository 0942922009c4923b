// Faults and load through the real window: a thousand nodes answering one
// Discover, a flood of junk datagrams, settings files that cannot be read
// whole, and the tool's port held by another program.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include "app/control_ids.h"
#include "app/settings_file.h"
#include "artnet/artnet_frames.h"
#include "e2e/e2e_support.h"
#include "jobproto/job_frame.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNOK_SANITIZER_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VARNOK_SANITIZER_MEMORY 1
#endif
#endif

namespace varnok::e2e {
namespace {

constexpr PortConfig kPorts{19990, 16460};
using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

sim::SimulatorOptions Nodes(int count) {
  sim::SimulatorOptions options;
  options.nodeCount = count;
  options.port = kPorts.nodePort;
  return options;
}

// A thousand node sockets need more descriptors than the usual soft limit.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The process's resident memory, from /proc/self/status; -1 when unknown.
long long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// Bytes waiting in the receive queue of the UDP socket bound to `port` on
// any address, from /proc/net/udp (this namespace's view); -1 when none is.
long long ReceiveQueueBytes(std::uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "00000000:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const std::size_t colon = queues.find(':');
    if (local != wanted || colon == std::string::npos) continue;
    return std::stoll(queues.substr(colon + 1), nullptr, 16);
  }
  return -1;
}

// Sets the receive buffer of this process's UDP socket bound to `port` (the
// tool's), found among the open descriptors; false when there is none.
bool SetReceiveBuffer(std::uint16_t port, int bytes) {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port ||
        ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM) {
      continue;
    }
    found = ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
  }
  ::closedir(folder);
  return found;
}

// Counts the timeouts of the window's 100 ms timer, the one that drives the
// logic's OnTimerTick, and the longest pause between two of them.
class TickWatch {
 public:
  explicit TickWatch(QtSettingsWindow& window) {
    for (QTimer* timer : window.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
      if (!timer->isActive() || timer->interval() != 100) continue;
      QObject::connect(timer, &QTimer::timeout, &context_, [this] { Tick(); });
      found_ = true;
    }
  }
  bool found() const { return found_; }
  int count() const { return count_; }
  long long longestGapMs() const { return longestGapMs_; }

 private:
  void Tick() {
    const auto now = Clock::now();
    if (count_ > 0) {
      longestGapMs_ = std::max<long long>(
          longestGapMs_,
          std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count());
    }
    last_ = now;
    ++count_;
  }
  QObject context_;  // disconnects when the watch goes
  bool found_ = false;
  int count_ = 0;
  long long longestGapMs_ = 0;
  Clock::time_point last_;
};

// A 0-2000 byte datagram: random bytes, or an Art-Net header with a random
// OpCode, or a job frame with a random code, each with random lengths.
void MakeJunk(std::mt19937& random, Bytes& junk) {
  using namespace artnet;
  static constexpr std::uint16_t kOpCodes[] = {kOpPoll,    kOpPollReply, kOpDmx,    kOpAddress,
                                               kOpTodData, kOpRdm,       kOpIpProg, kOpIpProgReply};
  static constexpr std::uint8_t kJobCodes[] = {
      job::kStatusOk,      job::kStatusError,       job::kDiscoverReply,
      job::kSettingsReply, job::kDmxReply,          job::kBootReply,
      job::kSetIpAddress,  job::kSetGatewayAddress, job::kStop};
  junk.resize(random() % 2001);
  for (auto& byte : junk) byte = static_cast<std::uint8_t>(random());
  const unsigned kind = random() % 3;
  if (kind == 1) {
    static const char kId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};
    std::copy_n(kId, std::min<std::size_t>(8, junk.size()), junk.begin());
    if (junk.size() >= 10) {
      const bool known = random() % 2 == 0;
      put_le16(&junk[8], known ? kOpCodes[random() % std::size(kOpCodes)]
                               : static_cast<std::uint16_t>(random()));
    }
  } else if (kind == 2 && junk.size() >= 3) {
    // Mostly a true length field, sometimes a lying one.
    const bool truthful = random() % 4 != 0;
    put_be16(&junk[0], truthful ? static_cast<std::uint16_t>(junk.size() - 3)
                                : static_cast<std::uint16_t>(random()));
    const bool known = random() % 2 == 0;
    junk[2] =
        known ? kJobCodes[random() % std::size(kJobCodes)] : static_cast<std::uint8_t>(random());
  }
}

// Sender threads, each on a socket of its own address, sending junk to the
// tool's port as fast as they can until the time is up.
class JunkFlood {
 public:
  JunkFlood(int senders, std::uint16_t toPort, std::chrono::milliseconds duration) {
    const auto until = Clock::now() + duration;
    for (int i = 0; i < senders; ++i) {
      threads_.emplace_back([this, i, toPort, until] { Send(i, toPort, until); });
    }
  }
  ~JunkFlood() {
    for (auto& thread : threads_) thread.join();
  }
  bool Done() const { return finished_.load() == static_cast<int>(threads_.size()); }
  long long sent() const { return sent_.load(); }

 private:
  void Send(int index, std::uint16_t toPort, Clock::time_point until) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000000u + 20u + static_cast<unsigned>(index));
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(toPort);
      to.sin_addr.s_addr = htonl(kLoopback);
      std::mt19937 random(1000u + static_cast<unsigned>(index));
      Bytes junk;
      long long count = 0;
      // Bounded in count as well as in time.
      while (count < 5'000'000 && Clock::now() < until) {
        MakeJunk(random, junk);
        if (::sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to) >= 0) {
          ++count;
        }
      }
      sent_ += count;
    }
    if (fd >= 0) ::close(fd);
    ++finished_;
  }
  std::vector<std::thread> threads_;
  std::atomic<int> finished_{0};
  std::atomic<long long> sent_{0};
};

class Faults : public EndToEnd {
 protected:
  void Report(const std::string& key, long long value) {
    RecordProperty(key, std::to_string(value));
    std::cout << "[ figure   ] " << key << " = " << value << std::endl;
  }
  std::set<std::string> ListEntries() {
    std::set<std::string> entries;
    const int count = window().ListCount(ctl::kDeviceList);
    for (int i = 0; i < count; ++i) entries.insert(window().ListText(ctl::kDeviceList, i));
    return entries;
  }
};

TEST_F(Faults, AThousandNodesAnswerOneDiscoverAndAllAreListedWhileTheWindowTicks) {
  RaiseOpenFileLimit();
  constexpr int kNodes = 1000;
  const auto simulatorStart = Clock::now();
  StartSimulator(Nodes(kNodes));
  Report("simulator_start_ms", MillisecondsSince(simulatorStart));
  StartTool(kPorts);
  TickWatch ticks(window());
  ASSERT_TRUE(ticks.found());

  const auto discoverStart = Clock::now();
  Click(ctl::kDiscover);
  ASSERT_TRUE(WaitUntil([&] { return window().ListCount(ctl::kDeviceList) >= kNodes; },
                        std::chrono::seconds(120)))
      << window().ListCount(ctl::kDeviceList) << " listed";
  Report("discover_1000_nodes_ms", MillisecondsSince(discoverStart));
  Report("ticks_during_discover", ticks.count());
  Report("longest_tick_gap_ms", ticks.longestGapMs());

  // Every node once, none twice: the entries carry each node's MAC.
  std::set<std::string> expected;
  for (int i = 0; i < kNodes; ++i) {
    const sim::SimNode node = simulator_->NodeSnapshot(i);
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", node.mac[0], node.mac[1],
                  node.mac[2], node.mac[3], node.mac[4], node.mac[5]);
    expected.insert(std::string(mac) + "  IP:" + FormatIpv4(node.address));
  }
  EXPECT_EQ(window().ListCount(ctl::kDeviceList), kNodes);
  EXPECT_EQ(ListEntries(), expected);
  // The receiver paces 5 ms per datagram, so this took seconds; the window
  // went on ticking all along (refreshes pause it for 400 ms at most).
  EXPECT_GT(ticks.count(), 10);
  EXPECT_LT(ticks.longestGapMs(), 2000);
}

TEST_F(Faults, JunkFloodLeavesMemoryBoundedTheWindowTickingAndDiscoverWorking) {
  StartTool(kPorts);
  // The tool's several megabytes of queue would take the receiver half a
  // minute to work through at its pace; a smaller queue overflows just the
  // same under the flood and drains in a second or two.
  ASSERT_TRUE(SetReceiveBuffer(kPorts.localPort, 256 * 1024));
  ModalAnswerer answerer;
  TickWatch ticks(window());
  ASSERT_TRUE(ticks.found());
  const long long residentBefore = ResidentKib();
  ASSERT_GT(residentBefore, 0);

  long long sent = 0;
  {
    JunkFlood flood(3, kPorts.localPort, std::chrono::seconds(2));
    ASSERT_TRUE(WaitUntil([&] { return flood.Done(); }, std::chrono::seconds(60)));
    sent = flood.sent();
  }
  Report("junk_datagrams_sent", sent);
  EXPECT_GT(sent, 1000);

  // What the kernel kept of the flood drains at the receiver's pace.
  const auto drainStart = Clock::now();
  Report("receive_queue_after_flood_bytes", ReceiveQueueBytes(kPorts.localPort));
  ASSERT_TRUE(WaitUntil([&] { return ReceiveQueueBytes(kPorts.localPort) == 0; },
                        std::chrono::seconds(300)));
  WaitUntil([] { return false; }, std::chrono::milliseconds(300));  // the last queued calls
  Report("backlog_drain_ms", MillisecondsSince(drainStart));

  const long long growthKib = ResidentKib() - residentBefore;
  Report("resident_growth_kib", growthKib);
#ifndef VARNOK_SANITIZER_MEMORY
  EXPECT_LT(growthKib, 50 * 1024);
#else
  // Under a sanitizer the figure is mostly its own bookkeeping: AddressSanitizer's
  // quarantine, shadow and allocation stacks; ThreadSanitizer's state for the
  // flood's sender threads (about 70 MB while the tool handles a few hundred
  // datagrams). The plain build holds the bound; the leak check stands in here.
#endif
  EXPECT_GT(ticks.count(), 10);
  EXPECT_LT(ticks.longestGapMs(), 2000);
  EXPECT_TRUE(answerer.texts.empty()) << answerer.texts.front();

  StartSimulator(Nodes(3));
  Click(ctl::kDiscover);
  ASSERT_TRUE(WaitUntil([&] { return window().ListCount(ctl::kDeviceList) == 3; }));
  std::set<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    const std::string address = FormatIpv4(simulator_->NodeSnapshot(i).address);
    expected.insert(address);
  }
  std::set<std::string> listed;
  for (const std::string& entry : ListEntries()) listed.insert(entry.substr(entry.find("IP:") + 3));
  EXPECT_EQ(listed, expected);
}

struct SettingsFileCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  std::string targetIp;
  std::string tmpPort;
};

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes Stored(const std::string& targetIp, const std::string& tmpPort) {
  return EncodeSettings(StoredTexts{targetIp, tmpPort});
}

// 32-bit length prefix (FF FF FF, then 0xFFFFFFFF): a text of 4 GiB.
const Bytes kFourGibPrefix = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '1', '0'};

TEST_F(Faults, SettingsFileThatCannotBeReadWholeStillLetsTheToolStart) {
  const std::vector<SettingsFileCase> cases = {
      {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, "", ""},
      {"empty", [](const auto& p) { WriteBytes(p, {}); }, "", ""},
      {"cut in the first text",
       [](const auto& p) {
         Bytes b = Stored("10.1.2.3", "7000");
         b.resize(5);
         WriteBytes(p, b);
       },
       "", ""},
      {"cut in the second text",
       [](const auto& p) {
         Bytes b = Stored("10.1.2.3", "7000");
         b.pop_back();
         WriteBytes(p, b);
       },
       "10.1.2.3", ""},
      {"first text claims 4 GiB", [](const auto& p) { WriteBytes(p, kFourGibPrefix); }, "", ""},
      {"second text claims 4 GiB",
       [](const auto& p) {
         Bytes b = EncodeCountedText("10.9.8.7");
         b.insert(b.end(), kFourGibPrefix.begin(), kFourGibPrefix.end());
         WriteBytes(p, b);
       },
       "10.9.8.7", ""},
      {"whole", [](const auto& p) { WriteBytes(p, Stored("10.4.5.6", "6500")); }, "10.4.5.6",
       "6500"},
  };
  for (const SettingsFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder_ / c.name / "Varnok.cfg";
    std::filesystem::create_directories(path.parent_path());
    c.make(path);
    auto app = std::make_unique<ConfigApp>(kPorts, path.string());
    ASSERT_TRUE(app->Start());
    app->window().show();
    EXPECT_EQ(app->window().Text(ctl::kBoardIp), c.targetIp);
    EXPECT_EQ(app->window().Text(ctl::kTmpPort), c.tmpPort);
    app.reset();  // the close sequence tries to save, and returns
  }
}

TEST_F(Faults, PortTakenByAnotherProgramIsToldAndTheCloseReturns) {
  const int other = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(other, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kPorts.localPort);
  ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);

  StartTool(kPorts);
  EXPECT_EQ(TextOf(ctl::kStatusLine), "Port " + std::to_string(kPorts.localPort) +
                                          " is in use by another program: replies cannot arrive.");
  const auto closeStart = Clock::now();
  Click(ctl::kExit);
  app_.reset();  // the receiver never sees the stop datagram: it is given up on
  Report("close_with_port_taken_ms", MillisecondsSince(closeStart));

  // The stop datagram went to the port, so the other program got it.
  std::uint8_t buffer[16];
  const ssize_t n = ::recv(other, buffer, sizeof buffer, MSG_DONTWAIT);
  ::close(other);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(buffer[0], 0x00);
  EXPECT_EQ(buffer[1], 0x01);
  EXPECT_EQ(buffer[2], 0xFF);
}

}  // namespace
}  // namespace varnok::e2e
