// Commands that change a node reach exactly that node, an upload keeps its
// node and believes only it, and the window stays responsive during a
// refresh: through the real window, with simulated nodes and a third host
// that forges replies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QKeyEvent>
#include <random>

#include "app/control_ids.h"
#include "artnet/artnet_frames.h"
#include "common/text_format.h"
#include "e2e/e2e_support.h"
#include "firmware/boot_frames.h"
#include "jobproto/dmx_frames.h"
#include "jobproto/job_frame.h"
#include "support/srec_image_file.h"

namespace varnok::e2e {
namespace {

constexpr PortConfig kPorts{19980, 16480};
constexpr Ipv4 kFirstNode = 0x7F000002u;  // 127.0.0.2
constexpr Ipv4 kForger = 0x7F000009u;     // 127.0.0.9, no node lives there

Bytes RandomImage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes image(size);
  for (auto& b : image) b = static_cast<std::uint8_t>(random() % 255);
  return image;
}

// A third host on the network that sends the tool whatever it likes.
class Forger {
 public:
  Forger() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(kForger);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&self), sizeof self) == 0;
  }
  ~Forger() { ::close(fd_); }
  bool bound() const { return bound_; }
  void SendToTool(const Bytes& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    to.sin_port = htons(kPorts.localPort);
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

class NodeSafety : public EndToEnd {
 protected:
  void StartNodes(int count, sim::FaultOptions faults = {},
                  std::map<int, std::uint16_t> artNetPorts = {}) {
    sim::SimulatorOptions options;
    options.nodeCount = count;
    options.port = kPorts.nodePort;
    options.faults = std::move(faults);
    options.artNetPorts = std::move(artNetPorts);
    StartSimulator(options);
    StartTool(kPorts);
  }
  // The target as the user sets it without discovery: typed, then taken by
  // "Use this Port / IP and Refresh" with the nodes' own port.
  void UseNodeAt(const std::string& address) {
    TypeInto(ctl::kBoardIp, address);
    TypeInto(ctl::kTmpPort, std::to_string(kPorts.nodePort));
    Click(ctl::kUseTmpPort);
  }
  void ClickUpload(const Bytes& image, ModalAnswerer& answerer) {
    const auto path = folder_ / "firmware.srec";
    driving::WriteSrecImage(path, image);
    answerer.fileToOpen = path.string();
    Click(ctl::kUploadFirmware);
  }
  std::string UploadEnd(ModalAnswerer& answerer,
                        std::chrono::seconds patience = std::chrono::seconds(60)) {
    if (!WaitUntil([&] { return driving::UploadEnded(answerer.texts); }, patience)) {
      return "no end";
    }
    return answerer.texts.back();
  }
  bool FlashHolds(int node, const Bytes& image) {
    const sim::SimNode snapshot = simulator_->NodeSnapshot(node);
    return snapshot.flash.size() >= image.size() &&
           std::equal(image.begin(), image.end(), snapshot.flash.begin()) &&
           snapshot.startCrcMatched;
  }
  bool Untouched(int node) {
    const sim::SimNode snapshot = simulator_->NodeSnapshot(node);
    return snapshot.flash.empty() && snapshot.blocksWritten == 0 && !snapshot.inBootloader;
  }
  // Replaces the field's text key by key, as a user types: the window hears an edit.
  void TypeAsUser(int id, const std::string& text) {
    auto* edit = qobject_cast<QLineEdit*>(window().Control(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->selectAll();
    for (const char c : text) {
      const QString key(QChar::fromLatin1(c));
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
      QApplication::sendEvent(edit, &press);
    }
    ASSERT_EQ(edit->text().toStdString(), text);
  }
  // Sends a Discover and waits until every one of `nodes` nodes has had it,
  // so that whatever the window sent before it has arrived too.
  void DiscoverBehind(int nodes) {
    const int before = simulator_->Counts().received;
    Click(ctl::kDiscover);
    ASSERT_TRUE(simulator_->WaitUntilCounts(
        [&](const auto& counts) { return counts.received >= before + nodes; },
        std::chrono::seconds(5)));
  }
  // Waits for the refresh of a selected node to end with its outputs reply.
  bool RefreshEnded() {
    return WaitUntil([&] { return !TextOf(ctl::kOutputsLine).empty(); });
  }
};

TEST_F(NodeSafety, TypedAddressAndUploadReachOnlyThatNode) {
  StartNodes(3);  // a fresh start: no Varnok.cfg, an empty stored target
  ModalAnswerer answerer;
  TypeInto(ctl::kBoardIp, "127.0.0.3");
  const Bytes image = RandomImage(1028, 11);
  ClickUpload(image, answerer);
  EXPECT_EQ(UploadEnd(answerer), "Upload Successful !");
  EXPECT_TRUE(FlashHolds(1, image));
  EXPECT_TRUE(Untouched(0));
  EXPECT_TRUE(Untouched(2));
}

TEST_F(NodeSafety, EmptyTargetAndGatewayUpdateSendNothingAndSayInvalidIp) {
  StartNodes(3);
  ModalAnswerer answerer;
  TypeInto(ctl::kGatewayIp, "10.1.2.3");
  Click(ctl::kUpdateGateway);
  ASSERT_TRUE(WaitUntil([&] { return !answerer.texts.empty(); }));
  EXPECT_EQ(answerer.texts, std::vector<std::string>{"Invalid IP"});
  // A Discover behind it: once each node has it, an earlier command would have arrived too.
  Click(ctl::kDiscover);
  ASSERT_TRUE(simulator_->WaitUntilCounts([](const auto& counts) { return counts.received >= 3; },
                                          std::chrono::seconds(5)));
  EXPECT_EQ(simulator_->Counts().received, 3);
  for (int node = 0; node < 3; ++node) EXPECT_EQ(simulator_->NodeSnapshot(node).gateway, 0u);
}

TEST_F(NodeSafety, DiscoverDuringAnUploadKeepsEveryBlockOnTheFirstNode) {
  StartNodes(2);
  // Node 0 is not the one Discover selects: node 1's MAC sorts first.
  ASSERT_LT(simulator_->NodeSnapshot(1).mac, simulator_->NodeSnapshot(0).mac);
  UseNodeAt("127.0.0.2");
  ModalAnswerer answerer;
  const Bytes image = RandomImage(96 * 1024, 12);
  ClickUpload(image, answerer);
  ASSERT_TRUE(WaitUntil([&] { return simulator_->NodeSnapshot(0).blocksWritten >= 8; }));
  Click(ctl::kDiscover);
  EXPECT_EQ(UploadEnd(answerer), "Upload Successful !");
  EXPECT_TRUE(FlashHolds(0, image));
  EXPECT_TRUE(Untouched(1));
  // The window itself moved on to the node Discover selected.
  EXPECT_EQ(TextOf(ctl::kBoardIp), "127.0.0.3");
}

TEST_F(NodeSafety, ForgedErrorRepliesFromAThirdHostChangeNothing) {
  StartNodes(1);
  Forger forger;
  ASSERT_TRUE(forger.bound());
  UseNodeAt("127.0.0.2");
  ModalAnswerer answerer;
  const Bytes image = RandomImage(64 * 1024, 13);
  ClickUpload(image, answerer);
  ASSERT_TRUE(WaitUntil([&] { return simulator_->NodeSnapshot(0).blocksWritten >= 3; }));
  for (int i = 0; i < 12; ++i) forger.SendToTool(BuildJobFrame(job::kStatusError, {}));
  EXPECT_EQ(UploadEnd(answerer), "Upload Successful !");
  EXPECT_TRUE(FlashHolds(0, image));
  // Nothing was rewound: every block went exactly once.
  EXPECT_EQ(simulator_->NodeSnapshot(0).blocksWritten, 64);
}

TEST_F(NodeSafety, ForgedBootRepliesFromAThirdHostChangeNothing) {
  sim::FaultOptions faults;
  faults.neverEnterBootloader = true;
  StartNodes(1, faults);
  Forger forger;
  ASSERT_TRUE(forger.bound());
  UseNodeAt("127.0.0.2");
  ModalAnswerer answerer;
  ClickUpload(Bytes{1, 2, 3, 4}, answerer);
  ASSERT_TRUE(WaitUntil(
      [&] { return TextOf(ctl::kUploadFirmware).rfind("Waiting for Bootloader", 0) == 0; }));
  // What the node would answer to a four-byte image, had it been asked.
  forger.SendToTool(BuildBootReply(boot::kBootRequest, 0x0103, 0));
  forger.SendToTool(BuildBootReply(boot::kProgramBlock, 0x0103, 0));
  forger.SendToTool(BuildBootReply(boot::kStartProgram, 0x0103, 0));
  EXPECT_EQ(UploadEnd(answerer), "Communication Timeout.");
}

TEST_F(NodeSafety, NodeOnItsOwnArtNetPortShowsItsVersionLineAfterItsFirstRefresh) {
  const std::uint16_t artNetPort = kPorts.nodePort + 1;
  StartNodes(1, {}, {{0, artNetPort}});
  Click(ctl::kDiscover);
  ASSERT_TRUE(RefreshEnded());
  EXPECT_EQ(TextOf(ctl::kArtNetPort), std::to_string(artNetPort));
  EXPECT_EQ(TextOf(ctl::kVersionLine), "V1.05 - Zoridu Sim 1");
}

TEST_F(NodeSafety, NetmaskTypoSaysInvalidAddressAndSendsNothing) {
  StartNodes(1);
  Click(ctl::kDiscover);
  ASSERT_TRUE(RefreshEnded());
  const sim::SimNode before = simulator_->NodeSnapshot(0);
  const int received = simulator_->Counts().received;
  ModalAnswerer answerer;
  TypeInto(ctl::kNetmask, "255.255.255.O");
  Click(ctl::kUpdateNetmask);
  ASSERT_TRUE(WaitUntil([&] { return !answerer.texts.empty(); }));
  EXPECT_EQ(answerer.texts, std::vector<std::string>{"Invalid Address."});
  // A request behind it: once its answer is shown, an earlier command would have arrived.
  Click(ctl::kGetAutoPatch);
  ASSERT_TRUE(WaitUntil([&] { return !TextOf(ctl::kFirmwareVersionLine).empty(); }));
  EXPECT_EQ(simulator_->Counts().received, received + 1);
  EXPECT_EQ(simulator_->NodeSnapshot(0).netmask, before.netmask);
}

TEST_F(NodeSafety, WindowAnswersAClickDuringARefresh) {
  StartNodes(1);
  Click(ctl::kDiscover);
  ASSERT_TRUE(RefreshEnded());
  Click(ctl::kRefresh);  // empties the outputs line; the outputs request goes last
  Click(ctl::kGetAutoPatch);
  ASSERT_TRUE(WaitUntil([&] { return !TextOf(ctl::kFirmwareVersionLine).empty(); }));
  // The click's answer came while the refresh was still under way.
  EXPECT_EQ(TextOf(ctl::kOutputsLine), "");
  EXPECT_TRUE(RefreshEnded());
}

TEST_F(NodeSafety, UploadToTheLoopbacksBroadcastAddressSaysInvalidIpAndReachesNoNode) {
  StartNodes(3);  // their broadcast setting is 127.255.255.255
  ModalAnswerer answerer;
  TypeInto(ctl::kBoardIp, "127.255.255.255");
  ClickUpload(RandomImage(1028, 14), answerer);
  ASSERT_TRUE(WaitUntil([&] { return !answerer.texts.empty(); }));
  EXPECT_EQ(answerer.texts.front(), "Invalid IP");
  DiscoverBehind(3);
  EXPECT_EQ(simulator_->Counts().received, 3);
  for (int node = 0; node < 3; ++node) EXPECT_TRUE(Untouched(node));
}

TEST_F(NodeSafety, SetBoardsIpAfterTmpPortModeAndAnEditMovesNoNode) {
  StartNodes(3);
  ModalAnswerer answerer;
  UseNodeAt("127.0.0.2");
  TypeAsUser(ctl::kBoardIp, "127.0.0.50");
  ASSERT_TRUE(window().Control(ctl::kSetBoardIp)->isEnabled());
  Click(ctl::kSetBoardIp);
  DiscoverBehind(3);
  for (int node = 0; node < 3; ++node) {
    EXPECT_EQ(simulator_->NodeSnapshot(node).address, kFirstNode + static_cast<Ipv4>(node));
  }
  EXPECT_EQ(simulator_->Counts().received, 3);
  EXPECT_EQ(answerer.texts, std::vector<std::string>{"Select a node first"});
}

TEST_F(NodeSafety, ForgedPollAndOutputsRepliesFromAThirdHostChangeNothingShownOrWritten) {
  StartNodes(1);
  Forger forger;
  ASSERT_TRUE(forger.bound());
  Click(ctl::kDiscover);
  ASSERT_TRUE(RefreshEnded());
  ASSERT_TRUE(WaitUntil([&] { return !TextOf(ctl::kArtNetUniverse).empty(); }));
  const sim::SimNode before = simulator_->NodeSnapshot(0);
  const std::vector<int> shownIds = {ctl::kVersionLine, ctl::kArtNetUniverse, ctl::kSubUniValue,
                                     ctl::kUnivMsbValue, ctl::kOutputsLine};
  const auto shown = [&] {
    std::vector<std::string> texts;
    for (int id : shownIds) texts.push_back(TextOf(id));
    for (int id : {ctl::kOut1, ctl::kOut2, ctl::kOut3, ctl::kOut4}) {
      texts.push_back(window().IsChecked(id) ? "on" : "off");
    }
    return texts;
  };
  const std::vector<std::string> shownBefore = shown();

  ArtPollReplyContent forged;
  forged.versionHigh = 9;
  forged.longName = "Forged";
  forged.netSwitch = 0x12;
  forged.subSwitch = 0x03;
  forged.swOut[0] = 0x04;
  forger.SendToTool(BuildArtPollReply(forged));
  forger.SendToTool(
      BuildOutputsReply({static_cast<std::uint8_t>(~before.outputBits & 0x0F), 1, 2}));
  // The node's answer behind them: once it shows, the forgeries were handled,
  // and a few ticks more give a deferred field its chance to change.
  Click(ctl::kGetAutoPatch);
  ASSERT_TRUE(WaitUntil([&] { return !TextOf(ctl::kFirmwareVersionLine).empty(); }));
  WaitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(shown(), shownBefore);

  Click(ctl::kUpdateUniverse);
  Click(ctl::kSetOutputs);
  ASSERT_TRUE(WaitUntil([&] { return TextOf(ctl::kOutputsLine) != ""; }));
  DiscoverBehind(1);
  EXPECT_EQ(simulator_->NodeSnapshot(0).universe, before.universe);
  EXPECT_EQ(simulator_->NodeSnapshot(0).outputBits, before.outputBits);
}

TEST_F(NodeSafety, AnUnconfiguredNodeIsListedAndReaddressedBySetBoardsIp) {
  sim::SimulatorOptions options;
  options.nodeCount = 2;
  options.port = kPorts.nodePort;
  options.nodeAddresses = {{1, 0}};
  StartSimulator(options);
  StartTool(kPorts);
  Click(ctl::kDiscover);
  ASSERT_TRUE(WaitUntil([&] { return window().ListCount(ctl::kDeviceList) == 2; }));
  auto* list = qobject_cast<QComboBox*>(window().Control(ctl::kDeviceList));
  ASSERT_NE(list, nullptr);
  const int unconfigured = list->findText("IP:0.0.0.0", Qt::MatchEndsWith);
  ASSERT_GE(unconfigured, 0);
  list->setCurrentIndex(unconfigured);  // the user picks it
  emit list->activated(unconfigured);
  const Mac mac = simulator_->NodeSnapshot(1).mac;
  EXPECT_EQ(TextOf(ctl::kBoardIp), "0.0.0.0");
  EXPECT_EQ(TextOf(ctl::kMacLine), Format("MAC: %02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1],
                                          mac[2], mac[3], mac[4], mac[5]));

  TypeAsUser(ctl::kBoardIp, "127.0.0.7");
  Click(ctl::kSetBoardIp);
  ASSERT_TRUE(simulator_->WaitUntil(
      [](std::span<const sim::SimNode> nodes) { return nodes[1].address == 0x7F000007u; },
      std::chrono::seconds(5)));
  EXPECT_EQ(simulator_->NodeSnapshot(0).address, kFirstNode);
  Click(ctl::kDiscover);
  ASSERT_TRUE(WaitUntil([&] { return window().ListCount(ctl::kDeviceList) == 2; }));
  EXPECT_GE(list->findText("IP:127.0.0.7", Qt::MatchEndsWith), 0);
}

}  // namespace
}  // namespace varnok::e2e
