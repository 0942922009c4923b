// Who a command is for: commands that change a node go only to the node the
// target names, and replies move state only when they come from it.
#include "app/control_ids.h"
#include "app/dialog_fixture.h"

namespace varnok::testing {
namespace {

using NodeTargeting = DialogFixture;

constexpr Ipv4 kNode = 0x0A000010u;  // 10.0.0.16

Bytes SettingsReplyFrom(std::uint8_t macLast, std::uint16_t anPort) {
  Bytes out(43, 0);
  out[1] = 41;
  out[2] = 0xCD;
  out[12] = macLast;
  out[17] = 255;  // netmask 255.0.0.0
  out[25] = static_cast<std::uint8_t>(anPort);
  out[26] = static_cast<std::uint8_t>(anPort >> 8);
  return out;
}

struct Command {
  const char* name;
  int button;
  int field;  // filled with a valid value first; 0 for none
  const char* fieldText;
};

const Command kNodeChangingCommands[] = {
    {"server", ctl::kUpdateServer, ctl::kServerIp, "10.0.0.1"},
    {"gateway", ctl::kUpdateGateway, ctl::kGatewayIp, "10.0.0.254"},
    {"broadcast", ctl::kUpdateBroadcast, ctl::kBroadcastIp, "10.255.255.255"},
    {"netmask", ctl::kUpdateNetmask, ctl::kNetmask, "255.0.0.0"},
    {"Art-Net port", ctl::kUpdateArtNetPort, ctl::kArtNetPort, "6455"},
    {"universe", ctl::kUpdateUniverse, ctl::kArtNetUniverse, "300"},
    {"outputs", ctl::kSetOutputs, 0, ""},
    {"AutoPatch", ctl::kSetAutoPatch, 0, ""},
    {"DMX test", ctl::kDmxTest, 0, ""},
    {"stop", ctl::kDmxStop, 0, ""},
};

TEST_F(NodeTargeting, ACommandThatChangesANodeNeedsATargetThatIsAnAddress) {
  for (const char* target : {"", "10.0.0.O", " 10.0.0.16", "10.0.0.16x"}) {
    for (const Command& command : kNodeChangingCommands) {
      SCOPED_TRACE(std::string(command.name) + " to '" + target + "'");
      Start();
      SetTarget(target);
      if (command.field != 0) window_.texts[command.field] = command.fieldText;
      dialog().OnClick(command.button);
      EXPECT_TRUE(transport_.sent.empty());
      EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{"Invalid IP"});
      EXPECT_EQ(dialog().state().universe, 0);
    }
  }
}

TEST_F(NodeTargeting, ATargetThatIsAnAddressGetsTheCommand) {
  for (const char* target : {"10.0.0.16", "10.16"}) {
    for (const Command& command : kNodeChangingCommands) {
      SCOPED_TRACE(std::string(command.name) + " to '" + target + "'");
      Start();
      SetTarget(target);
      if (command.field != 0) window_.texts[command.field] = command.fieldText;
      dialog().OnClick(command.button);
      ASSERT_EQ(transport_.sent.size(), 1u);
      EXPECT_EQ(LastSent().address, kNode);
    }
  }
}

TEST_F(NodeTargeting, ATypedBroadcastAddressStillBroadcastsTheSettingsCommands) {
  for (const Command& command : kNodeChangingCommands) {
    SCOPED_TRACE(command.name);
    Start();
    SetTarget("255.255.255.255");
    if (command.field != 0) window_.texts[command.field] = command.fieldText;
    dialog().OnClick(command.button);
    ASSERT_EQ(transport_.sent.size(), 1u);
    EXPECT_EQ(LastSent().address, kBroadcast);
  }
}

TEST_F(NodeTargeting, AddressFieldTyposAreRefusedAndAllOnesIsKept) {
  struct Case {
    int button;
    int field;
    const char* text;
    bool sent;
  };
  const Case cases[] = {
      {ctl::kUpdateNetmask, ctl::kNetmask, "255.255.255.O", false},
      {ctl::kUpdateNetmask, ctl::kNetmask, "", false},
      {ctl::kUpdateNetmask, ctl::kNetmask, "255.255.255.255", true},
      {ctl::kUpdateBroadcast, ctl::kBroadcastIp, "10.255.255.2555", false},
      {ctl::kUpdateBroadcast, ctl::kBroadcastIp, "broadcast", false},
      {ctl::kUpdateBroadcast, ctl::kBroadcastIp, "255.255.255.255", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Start();
    SetTarget("10.0.0.16");
    window_.texts[c.field] = c.text;
    dialog().OnClick(c.button);
    if (c.sent) {
      ASSERT_EQ(transport_.sent.size(), 1u);
      EXPECT_EQ(Bytes(LastSent().bytes.end() - 4, LastSent().bytes.end()), B({255, 255, 255, 255}));
      EXPECT_TRUE(window_.messages.empty());
    } else {
      EXPECT_TRUE(transport_.sent.empty());
      EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{"Invalid Address."});
    }
  }
}

TEST_F(NodeTargeting, ASettingsReplyIsAppliedOnlyFromTheTarget) {
  struct Case {
    const char* target;
    Ipv4 from;
    bool applied;
  };
  const Case cases[] = {
      {"10.0.0.16", kNode, true}, {"10.0.0.16", kNode + 1, false},   {"", kNode, false},
      {"", kBroadcast, false},    {"255.255.255.255", kNode, false}, {"0.0.0.0", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " from " + FormatIpv4(c.from));
    Start();
    SetTarget(c.target);
    const Mac macBefore = dialog().state().deviceMac;
    Receive(SettingsReplyFrom(0x77, 6455), c.from);
    EXPECT_EQ(window_.Text(ctl::kStatusLine), "JOB 205, 43 bytes");
    EXPECT_FALSE(window_.Text(ctl::kDumpLine).empty());
    EXPECT_EQ(dialog().state().deviceMac[5] == 0x77, c.applied);
    if (!c.applied) {
      EXPECT_EQ(dialog().state().deviceMac, macBefore);
    }
    EXPECT_EQ(dialog().state().anPort, c.applied ? 6455 : 6454);
    EXPECT_EQ(dialog().state().refreshPending, c.applied);
  }
}

TEST_F(NodeTargeting, InTmpPortModeTheReplyFromTheTargetIsApplied) {
  Start();
  Type(ctl::kBoardIp, "10.0.0.16");
  Type(ctl::kTmpPort, "7000");
  dialog().OnClick(ctl::kUseTmpPort);
  Receive(SettingsReplyFrom(0x77, 6455), kNode + 1);
  EXPECT_EQ(dialog().state().anPort, 7000);
  Receive(SettingsReplyFrom(0x77, 6455), kNode);
  EXPECT_EQ(dialog().state().anPort, 6455);
  EXPECT_EQ(dialog().state().deviceMac[5], 0x77);
}

TEST_F(NodeTargeting, DiscoveryRepliesWithoutAUnicastAddressAreNotListed) {
  Start();
  const std::vector<Bytes> addresses = {B({0, 0, 0, 0}), B({255, 255, 255, 255}), B({224, 0, 0, 1}),
                                        B({239, 255, 255, 250})};
  for (const Bytes& address : addresses) {
    Bytes reply = B({0, 11, 0xBF, 0, 0, 0, 0, 0, 1});
    reply.insert(reply.end(), address.begin(), address.end());
    Receive(reply);
    EXPECT_FALSE(window_.Text(ctl::kDumpLine).empty());
  }
  EXPECT_EQ(window_.ListCount(ctl::kDeviceList), 0);
  EXPECT_FALSE(dialog().state().autoSelectPending);
  Receive(B({0, 11, 0xBF, 0, 0, 0, 0, 0, 2, 10, 0, 0, 16}));
  EXPECT_EQ(window_.ListCount(ctl::kDeviceList), 1);
  EXPECT_TRUE(dialog().state().autoSelectPending);
}

}  // namespace
}  // namespace varnok::testing
