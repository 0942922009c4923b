// Every command that changes a node, against every kind of text the target
// field can hold: what goes on the wire, and where, or what the user is told.
#include <fstream>
#include <functional>

#include "app/control_ids.h"
#include "app/dialog_fixture.h"
#include "app/node_replies.h"

namespace varnok::testing {
namespace {

constexpr Ipv4 kNode = 0x0A010010u;  // 10.1.0.16, on the wired link
constexpr Mac kNodeMac = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x10};
constexpr Uid kNodeUid = {0x50, 0x43, 0, 0, 0, 1};
const NetworkInterface kLoopbackInterface{"lo", 1, kLoopback, 8, true, false};
const NetworkInterface kWiredLink{"eth1", 3, 0x0A010001u, 24, true, true};

// What a command does with a target text.
enum class Kind {
  kSetting,     // sent to whatever address the text names, a typed broadcast included
  kFlash,       // sent only to an address that names one node
  kNewAddress,  // Set Board's IP: the text is the node's new address, which names one node
};

struct Command {
  const char* name;
  int button;
  Kind kind;
  int field = 0;  // filled with a valid value first; 0 for none
  const char* fieldText = "";
};

const Command kCommands[] = {
    {"server", ctl::kUpdateServer, Kind::kSetting, ctl::kServerIp, "10.1.0.1"},
    {"gateway", ctl::kUpdateGateway, Kind::kSetting, ctl::kGatewayIp, "10.1.0.254"},
    {"broadcast", ctl::kUpdateBroadcast, Kind::kSetting, ctl::kBroadcastIp, "10.1.0.255"},
    {"netmask", ctl::kUpdateNetmask, Kind::kSetting, ctl::kNetmask, "255.255.255.0"},
    {"Art-Net port", ctl::kUpdateArtNetPort, Kind::kSetting, ctl::kArtNetPort, "6455"},
    {"universe", ctl::kUpdateUniverse, Kind::kSetting, ctl::kArtNetUniverse, "300"},
    {"outputs", ctl::kSetOutputs, Kind::kSetting},
    {"AutoPatch", ctl::kSetAutoPatch, Kind::kSetting},
    {"DMX test", ctl::kDmxTest, Kind::kSetting},
    {"stop", ctl::kDmxStop, Kind::kSetting},
    {"clock", ctl::kSetClock, Kind::kSetting},
    {"upload", ctl::kUploadFirmware, Kind::kFlash},
    {"bootloader test", ctl::kTestBootloader, Kind::kFlash},
    {"Set Board's IP", ctl::kSetBoardIp, Kind::kNewAddress},
};

struct Target {
  const char* text;
  // Where a setting goes; nothing: "Invalid IP" and nothing sent.
  std::optional<Ipv4> settingTo;
  bool namesOneNode;  // an upload and a new address take only such a text
};

const Target kTargets[] = {
    {"", std::nullopt, false},
    {"10.1.0.l6", std::nullopt, false},
    {"0.0.0.0", std::nullopt, false},
    {"224.0.0.5", std::nullopt, false},
    {"255.255.255.255", kBroadcast, false},
    {"10.1.0.255", 0x0A0100FFu, false},       // the wired link's broadcast
    {"127.255.255.255", 0x7FFFFFFFu, false},  // the loopback's
    {"10.1.0.16", kNode, true},
};

class TargetTexts : public DialogFixture {
 protected:
  // A node selected and read (its MAC, its RDM UID), then `text` taken as
  // the target, as Discover takes the field.
  void StartWithNodeRead(const std::string& text) {
    Start();
    transport_.interfaces = {kLoopbackInterface, kWiredLink};
    window_.fileToChoose = (folder_ / "image.srec").string();
    std::ofstream(*window_.fileToChoose) << "S107000001020304EE\n";
    SetTarget("10.1.0.16");
    dialog().OnClick(ctl::kRefresh);
    clock_.Advance(400);
    Receive(NodeSettingsReply(kNodeMac), kNode);
    Receive(BuildArtTodData(0, kNodeUid), kNode);
    ASSERT_EQ(dialog().state().deviceMac, kNodeMac);
    ASSERT_EQ(dialog().state().rdmUid, kNodeUid);
    SetTarget(text);
    window_.messages.clear();
  }
};

TEST_F(TargetTexts, EveryNodeChangingCommandGoesOnlyWhereItsTargetTextAllows) {
  for (const Target& target : kTargets) {
    for (const Command& command : kCommands) {
      SCOPED_TRACE(std::string(command.name) + " with '" + target.text + "'");
      StartWithNodeRead(target.text);
      if (command.field != 0) window_.texts[command.field] = command.fieldText;
      dialog().OnClick(command.button);

      std::optional<Ipv4> to;
      const char* refusal = "Invalid IP";
      switch (command.kind) {
        case Kind::kSetting:
          to = target.settingTo;
          break;
        case Kind::kFlash:
          if (target.namesOneNode) to = kNode;
          break;
        case Kind::kNewAddress:
          // By the node's MAC to every node; the new address is the text.
          if (target.namesOneNode) to = kBroadcast;
          refusal = "Invalid Address.";
          break;
      }
      if (!to) {
        EXPECT_TRUE(transport_.sent.empty());
        EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{refusal});
        continue;
      }
      ASSERT_FALSE(transport_.sent.empty());
      for (const SentDatagram& sent : transport_.sent) EXPECT_EQ(sent.address, *to);
      for (const std::string& text : window_.MessageTexts()) {
        EXPECT_NE(text, "Invalid IP");
        EXPECT_NE(text, "Invalid Address.");
      }
      if (command.kind == Kind::kNewAddress) {
        EXPECT_EQ(LastSent().bytes, B({0, 11, 0xC0, 0, 0x50, 0xC2, 0, 0, 0x10, 10, 1, 0, 16}));
      }
    }
  }
}

// Reading the node and the faders go where the target text names, a typed
// broadcast included; a text that is not an address sends nothing at all.
TEST_F(TargetTexts, ReadsAndFadersGoOnlyToAnAddressTheTargetTextNames) {
  struct Read {
    const char* name;
    std::function<void()> act;
    const char* refusal;  // what a text that is no address is told; empty: nothing
  };
  const Read reads[] = {
      {"Refresh",
       [this] {
         dialog().OnClick(ctl::kRefresh);
         clock_.Advance(400);
       },
       "Invalid IP"},
      {"Get AutoPatch", [this] { dialog().OnClick(ctl::kGetAutoPatch); }, "Invalid IP"},
      {"fader and its re-sends",
       [this] {
         dialog().OnFaderMoved(ctl::kFaders[0]);
         Tick(3);
       },
       ""},
  };
  const Target targets[] = {{"", std::nullopt, false},
                            {"10.1.0.l6", std::nullopt, false},
                            {"255.255.255.255", kBroadcast, false},
                            {"10.1.0.16", kNode, true}};
  for (const Target& target : targets) {
    for (const Read& read : reads) {
      SCOPED_TRACE(std::string(read.name) + " with '" + target.text + "'");
      Start();
      transport_.interfaces = {kLoopbackInterface, kWiredLink};
      SetTarget(target.text);
      window_.messages.clear();
      read.act();
      if (!target.settingTo) {
        EXPECT_TRUE(transport_.sent.empty());
        EXPECT_EQ(window_.MessageTexts(), *read.refusal ? std::vector<std::string>{read.refusal}
                                                        : std::vector<std::string>{});
        continue;
      }
      ASSERT_FALSE(transport_.sent.empty());
      for (const SentDatagram& sent : transport_.sent) EXPECT_EQ(sent.address, *target.settingTo);
      EXPECT_TRUE(window_.MessageTexts().empty());
    }
  }
}

}  // namespace
}  // namespace varnok::testing
