// An independent check of the wire formats: the datagrams go over real UDP
// on the loopback interface, tshark captures them and its own Art-Net and
// RDM dissectors decode them. Runs only inside a private network namespace,
// and makes one more of its own for the capture.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "artnet/artnet_frames.h"
#include "artnet/rdm_clock.h"
#include "artnet/rdm_packet.h"

extern char** environ;

namespace varnok {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTshark = "/usr/bin/tshark";
constexpr std::uint16_t kToolPort = 9999;
constexpr std::uint16_t kNodePort = 6454;

bool OnlyLoopbackInterface() {
  struct if_nameindex* list = if_nameindex();
  if (list == nullptr) return false;
  bool onlyLo = true;
  for (struct if_nameindex* i = list; i->if_index != 0; ++i) {
    if (std::string(i->if_name) != "lo") onlyLo = false;
  }
  if_freenameindex(list);
  return onlyLo;
}

// A network namespace of the calling thread's own with the loopback up, left
// again on destruction: other test binaries that share the outer namespace
// (and its ports 9999 and 6454) neither disturb the capture nor see it.
class OwnLoopbackNamespace {
 public:
  OwnLoopbackNamespace() : outer_(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)) {
    if (outer_ < 0 || unshare(CLONE_NEWNET) != 0) return;
    entered_ = true;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    loopbackUp_ = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) close(fd);
  }
  ~OwnLoopbackNamespace() {
    if (entered_) setns(outer_, CLONE_NEWNET);
    if (outer_ >= 0) close(outer_);
  }
  OwnLoopbackNamespace(const OwnLoopbackNamespace&) = delete;
  OwnLoopbackNamespace& operator=(const OwnLoopbackNamespace&) = delete;

  bool ready() const { return entered_ && loopbackUp_; }

 private:
  int outer_;
  bool entered_ = false, loopbackUp_ = false;
};

// Runs a shell command and returns what it printed on standard output.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class UdpSocket {
 public:
  explicit UdpSocket(std::uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address = Loopback(port);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~UdpSocket() {
    if (fd_ >= 0) close(fd_);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool bound() const { return bound_; }
  bool SendTo(std::uint16_t port, const Bytes& datagram) const {
    sockaddr_in to = Loopback(port);
    return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(datagram.size());
  }
  // The next datagram, or nothing after a few seconds.
  std::optional<Bytes> Receive() const {
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    Bytes buffer(2048);
    const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }

 private:
  static sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  int fd_;
  bool bound_ = false;
};

// tshark capturing UDP port 6454 on the loopback interface into a file,
// stopping by itself after `packets` packets.
class Capture {
 public:
  Capture(const fs::path& file, int packets) : log_(file.string() + ".log") {
    const std::string count = std::to_string(packets);
    const std::string path = file.string();
    std::vector<const char*> argv = {kTshark, "-i",          "lo", "-f",         "udp port 6454",
                                     "-c",    count.c_str(), "-w", path.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    started_ = posix_spawn(&pid_, kTshark, &actions, nullptr, const_cast<char**>(argv.data()),
                           environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started_) return;
    // The capture file gets its header once the interface is open; wait for
    // it, then give the filter a moment to be in place.
    for (int i = 0; i < 200 && !capturing_; ++i) {
      std::error_code ec;
      capturing_ = fs::exists(file, ec) && fs::file_size(file, ec) > 0;
      if (!capturing_) std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(500ms);
  }
  ~Capture() { Stop(); }

  bool capturing() const { return started_ && capturing_; }
  std::string log() const { return RunCommand("cat '" + log_ + "'"); }

  // Waits for tshark to stop by itself after the last packet; interrupts it
  // if a packet never came, so that what it did capture can be read.
  bool Stop() {
    if (!started_ || finished_) return stoppedByItself_;
    int status = 0;
    for (int i = 0; i < 300; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        finished_ = true;
        stoppedByItself_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return stoppedByItself_;
      }
      std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGINT);
    waitpid(pid_, &status, 0);
    finished_ = true;
    return false;
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  bool started_ = false, capturing_ = false, finished_ = false, stoppedByItself_ = false;
};

// The fields read back from each packet, by tshark's field names.
const std::vector<std::string> kFields = {
    "artnet.header.opcode",
    "artnet.header.protver",
    "artnet.poll.talktome",
    "artnet.output.universe",
    "artnet.output.length",
    "artnet.ip_prog.command",
    "artnet.ip_prog.port",
    "artnet.address.netswitch_net",
    "artnet.address.netswitch_write",
    "artnet.address.subswitch_sub",
    "artnet.address.subswitch_write",
    "artnet.address.swout_1",
    "artnet.address.swout_2",
    "artnet.rdm.address",
    "artnet.rdm.sc",
    "rdm.ssc",
    "rdm.len",
    "rdm.dst",
    "rdm.src",
    "rdm.cc",
    "rdm.pid",
    "rdm.pdl",
    "rdm.checksum",
    "rdm.checksum.status",
    "artnet.poll_reply.ip_address",
    "artnet.poll_reply.port_nr",
    "artnet.poll_reply.versinfo",
    "artnet.poll_reply.long_name",
    "artnet.poll_reply.swin_1_universe",
    "artnet.poll_reply.swout_1_universe",
    "artnet.poll_reply.bind_ip_address",
    "artnet.tod_data.uid_count",
    "artnet.tod_data.address",
    "artnet.ip_prog_reply.ip",
    "artnet.ip_prog_reply.sm",
    "artnet.ip_prog_reply.port",
};

using Packet = std::map<std::string, std::string>;

// Decodes the capture; packets keyed by their Art-Net OpCode as tshark shows it.
std::map<std::string, Packet> Decode(const fs::path& file) {
  std::string command = std::string(kTshark) + " -r '" + file.string() +
                        "' -d udp.port==6454,artnet -T fields -E separator=/t -E occurrence=f";
  for (const std::string& field : kFields) command += " -e " + field;
  std::map<std::string, Packet> packets;
  std::istringstream lines(RunCommand(command + " 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    Packet packet;
    std::istringstream values(line);
    std::string value;
    for (const std::string& field : kFields) {
      if (!std::getline(values, value, '\t')) break;
      if (!value.empty()) packet[field] = value;
    }
    packets[packet["artnet.header.opcode"]] = packet;
  }
  return packets;
}

class TsharkDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kTshark, X_OK) != 0)
      GTEST_SKIP() << "tshark is not installed (apt-get install tshark)";
    if (!OnlyLoopbackInterface()) {
      GTEST_SKIP() << "run inside a private network namespace (scripts/private-net)";
    }
    namespace_ = std::make_unique<OwnLoopbackNamespace>();
    ASSERT_TRUE(namespace_->ready()) << "cannot make a network namespace for the capture";
    char dir[] = "/tmp/varnok-tshark-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    chmod(dir, 0777);  // tshark's capture helper may write as another user
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
    namespace_.reset();
  }
  // Sends each datagram between a tool port and a node port while tshark
  // captures them into `file`, then checks that tshark saw them all and
  // found nothing malformed and no expert item of any severity (a bad RDM
  // checksum is one).
  void ExchangeAndCheck(const fs::path& file, const std::vector<Bytes>& toNode,
                        const std::vector<Bytes>& toTool) {
    Capture capture(file, static_cast<int>(toNode.size() + toTool.size()));
    ASSERT_TRUE(capture.capturing()) << capture.log();
    UdpSocket tool(kToolPort), node(kNodePort);
    ASSERT_TRUE(tool.bound() && node.bound()) << "ports 9999 and 6454 must be free";
    for (const Bytes& datagram : toNode) {
      ASSERT_TRUE(tool.SendTo(kNodePort, datagram));
      EXPECT_EQ(node.Receive(), datagram);
    }
    for (const Bytes& datagram : toTool) {
      ASSERT_TRUE(node.SendTo(kToolPort, datagram));
      EXPECT_EQ(tool.Receive(), datagram);
    }
    EXPECT_TRUE(capture.Stop()) << "tshark did not see every datagram:\n" << capture.log();
    const std::string complaints = RunCommand(
        std::string(kTshark) + " -r '" + file.string() +
        "' -d udp.port==6454,artnet -Y '_ws.malformed || _ws.expert' -T fields -e frame.number"
        " -e _ws.expert.message 2>/dev/null");
    EXPECT_EQ(complaints, "");
  }

  std::unique_ptr<OwnLoopbackNamespace> namespace_;
  fs::path dir_;
};

TEST_F(TsharkDecodeTest, DecodesEveryDatagramCleanly) {
  DmxFrame frame{};
  WriteDmxFrame(frame, 0x0105, {255, 128, 0, 0, 0, 0, 0, 1});
  RdmRequest clock;
  clock.destination = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  clock.universeLow = 0x05;
  clock.commandClass = rdm::kSetCommand;
  clock.parameterId = rdm::kClockPid;
  clock.parameterData = {0x01, 0x42, 0x21, 0x15, 0x20, 0x03, 0x01, 0x17};
  const std::vector<Bytes> toNode = {BuildArtPoll(), BuildArtDmx(frame), BuildArtIpProg(6455),
                                     BuildArtAddress(300), BuildArtRdm(clock)};
  ArtPollReplyContent reply;
  reply.address = kLoopback;
  reply.versionHigh = 1;
  reply.versionLow = 5;
  reply.netSwitch = 0x01;
  reply.subSwitch = 0x02;
  reply.swIn[0] = reply.swOut[0] = 0x0C;
  reply.shortName = "Zoridu";
  reply.longName = "Pellion Zoridu";
  reply.mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  const std::vector<Bytes> toTool = {BuildArtPollReply(reply),
                                     BuildArtTodData(0x012C, clock.destination),
                                     BuildArtIpProgReply(kLoopback, 0xFF000000, 6455)};

  const fs::path file = dir_ / "artnet.pcapng";
  ASSERT_NO_FATAL_FAILURE(ExchangeAndCheck(file, toNode, toTool));

  std::map<std::string, Packet> p = Decode(file);
  ASSERT_EQ(p.size(), 8u) << "every packet recognised as Art-Net with its own OpCode";

  for (const char* op : {"0x2000", "0x5000", "0xf800", "0x6000", "0x8300", "0x8100", "0xf900"}) {
    EXPECT_EQ(p[op]["artnet.header.protver"], "14") << op;
  }

  EXPECT_EQ(p["0x2000"]["artnet.poll.talktome"], "0x01");

  EXPECT_EQ(p["0x5000"]["artnet.output.universe"], "261");  // Net 1, SubUni 5
  EXPECT_EQ(p["0x5000"]["artnet.output.length"], "512");

  EXPECT_EQ(p["0xf800"]["artnet.ip_prog.command"], "0x81");
  EXPECT_EQ(p["0xf800"]["artnet.ip_prog.port"], "6455");

  Packet& address = p["0x6000"];  // 300 = Net 1, Sub-Net 2, universe 12
  EXPECT_EQ(address["artnet.address.netswitch_net"], "1");
  EXPECT_EQ(address["artnet.address.netswitch_write"], "1");
  EXPECT_EQ(address["artnet.address.subswitch_sub"], "2");
  EXPECT_EQ(address["artnet.address.subswitch_write"], "1");
  EXPECT_EQ(address["artnet.address.swout_1"], "0x8c");
  EXPECT_EQ(address["artnet.address.swout_2"], "0x7f");

  // tshark's ArtRdm reads the START Code at byte 24 itself, as the node does,
  // and hands the rest to its RDM dissector.
  Packet& rdm = p["0x8300"];
  EXPECT_EQ(rdm["artnet.rdm.address"], "0x05");
  EXPECT_EQ(rdm["artnet.rdm.sc"], "0xcc");
  EXPECT_EQ(rdm["rdm.ssc"], "0x01");
  EXPECT_EQ(rdm["rdm.len"], "32");
  EXPECT_EQ(rdm["rdm.dst"], "123456789abc");
  EXPECT_EQ(rdm["rdm.src"], "4f4cfe010000");
  EXPECT_EQ(rdm["rdm.cc"], "0x30");
  EXPECT_EQ(rdm["rdm.pid"], "0xc61a");
  EXPECT_EQ(rdm["rdm.pdl"], "8");
  EXPECT_EQ(rdm["rdm.checksum"], "0x06bd");
  EXPECT_EQ(rdm["rdm.checksum.status"], "1");  // Good

  Packet& pollReply = p["0x2100"];
  EXPECT_EQ(pollReply["artnet.poll_reply.ip_address"], "127.0.0.1");
  EXPECT_EQ(pollReply["artnet.poll_reply.port_nr"], "6454");
  EXPECT_EQ(pollReply["artnet.poll_reply.versinfo"], "0x0105");
  EXPECT_EQ(pollReply["artnet.poll_reply.long_name"], "Pellion Zoridu");
  EXPECT_EQ(pollReply["artnet.poll_reply.swin_1_universe"], "300");
  EXPECT_EQ(pollReply["artnet.poll_reply.swout_1_universe"], "300");
  EXPECT_EQ(pollReply["artnet.poll_reply.bind_ip_address"], "127.0.0.1");

  EXPECT_EQ(p["0x8100"]["artnet.tod_data.uid_count"], "1");
  EXPECT_EQ(p["0x8100"]["artnet.tod_data.address"], "0x2c");

  EXPECT_EQ(p["0xf900"]["artnet.ip_prog_reply.ip"], "127.0.0.1");
  EXPECT_EQ(p["0xf900"]["artnet.ip_prog_reply.sm"], "255.0.0.0");
  EXPECT_EQ(p["0xf900"]["artnet.ip_prog_reply.port"], "6455");
}

// What the tool sends to Art-Net nodes, and what they answer, decoded by
// tshark's own dissectors without a malformed mark or an expert item.
TEST_F(TsharkDecodeTest, DecodesTheArtNetNodeDatagramsCleanly) {
  ArtAddressContent address;
  address.bindIndex = 2;
  address.net = 1;
  address.subNet = 2;
  address.shortName = "Rack";
  address.longName = "Stage left rack";
  address.swOut[1] = 3;
  address.command = artnet::kAcMergeLtp0 + 1;
  ArtIpProgContent ipProg;
  ipProg.command = artnet::kIpProgEnable | artnet::kIpProgAddress | artnet::kIpProgNetmask |
                   artnet::kIpProgGateway;
  ipProg.address = 0x0A000109;
  ipProg.netmask = 0xFFFFFF00;
  ipProg.gateway = 0x0A000101;
  RdmPacket get;
  get.destination = {0x7F, 0xF0, 0, 0, 0, 1};
  get.source = rdm::kControllerUid;
  get.transaction = 7;
  get.portOrResponse = 1;
  get.commandClass = rdm::kGetCommand;
  get.parameterId = rdm::kPidDeviceInfo;
  RdmPacket set = get;
  set.commandClass = rdm::kSetCommand;
  set.parameterId = rdm::kPidDmxStartAddress;
  set.parameterData = {0x00, 0x64};
  const std::vector<Bytes> toNode = {
      BuildArtAddress(address),
      BuildArtIpProg(ipProg),
      BuildArtTodRequest(0x0123),
      BuildArtTodControl(0x0123, artnet::kAtcFlush),
      BuildStandardArtRdm(0x0123, BuildRdmPacket(get)),
      BuildStandardArtRdm(0x0123, BuildRdmPacket(set)),
  };
  ArtPollReplyContent reply;
  reply.address = kLoopback;
  reply.shortName = "Rack";
  reply.numPorts = 4;
  reply.portTypes = {0x80, 0x80, 0x40, 0x80};
  reply.mac = {0x02, 0xA4, 0, 0, 0, 1};
  reply.bindIndex = 2;
  ArtTodDataContent tod;
  tod.portAddress = 0x0123;
  tod.uidTotal = 2;
  tod.uids = {get.destination, {0x7F, 0xF0, 0, 0, 0, 2}};
  RdmPacket answer;
  answer.destination = get.source;
  answer.source = get.destination;
  answer.transaction = 7;
  answer.portOrResponse = rdm::kAck;
  answer.commandClass = rdm::kGetCommandResponse;
  answer.parameterId = rdm::kPidDeviceInfo;
  answer.parameterData = BuildDeviceInfo(RdmDeviceInfo{});
  const std::vector<Bytes> toTool = {
      BuildArtPollReply(reply),
      BuildArtTodData(tod),
      BuildArtIpProgReply(ArtIpProgReplyInfo{0x0A000109, 0xFFFFFF00, 6454, false, 0x0A000101}),
      BuildStandardArtRdm(0x0123, BuildRdmPacket(answer)),
  };

  const fs::path file = dir_ / "standard.pcapng";
  ASSERT_NO_FATAL_FAILURE(ExchangeAndCheck(file, toNode, toTool));
  // Every packet an Art-Net one; the RDM packets' checksums good, START Code not carried.
  const std::string decoded =
      RunCommand(std::string(kTshark) + " -r '" + file.string() +
                 "' -d udp.port==6454,artnet -T fields -E separator=/s -e artnet.header.opcode"
                 " -e rdm.pid -e rdm.checksum.status -e artnet.rdm.sc 2>/dev/null");
  EXPECT_EQ(decoded,
            "0x6000   \n0xf800   \n0x8000   \n0x8200   \n0x8300 0x0060 1 \n0x8300 0x00f0 1 \n"
            "0x2100   \n0x8100   \n0xf900   \n0x8300 0x0060 1 \n");
}

}  // namespace
}  // namespace varnok
