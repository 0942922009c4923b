// Who a command is for: commands that change a node go only to the node the
// target names, and replies move state only when they come from it.
#include "app/control_ids.h"
#include "app/dialog_fixture.h"
#include "app/node_replies.h"

namespace varnok::testing {
namespace {

using NodeTargeting = DialogFixture;

constexpr Ipv4 kNode = 0x0A000010u;  // 10.0.0.16

// Builds a 43-byte settings reply with zeros wherever the tests do not look. Byte 1 counts the 41
// bytes after the prefix and 0xCD is the job, shown as 205. The last MAC byte and the port are the
// markers that reveal whether the reply was applied. The port is stored low byte first, so 6455
// (0x1937) becomes 37 19.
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

// Each field text is valid, so the target is the one thing that can make a command fail. A new
// command that changes a node belongs in this table; the three tests that loop over it then cover
// it.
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

// The bad targets are nothing at all, a letter O for a zero, a leading space and a trailing
// character. Each must yield one message and no frame.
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
      // The universe row types 300, yet the stored universe has to stay 0. A refused command may
      // not leave the dialog believing that the node changed.
      EXPECT_EQ(dialog().state().universe, 0);
    }
  }
}

TEST_F(NodeTargeting, ATargetThatIsAnAddressGetsTheCommand) {
  // "10.16" is the short address form in which the last number fills the remaining three octets,
  // so both texts mean 10.0.0.16.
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

// Typing the broadcast address is a deliberate way to reach every node, so these commands accept
// it. The firmware upload refuses the same text, because it needs a single node to answer.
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

// Here the target is good and the value field varies. All ones is a legitimate netmask and
// broadcast address, so it must not be confused with text that failed to parse. The message is
// "Invalid Address.", which sets a bad value apart from a bad target.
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
      // The new address is the last four bytes of the frame.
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
    // The status and dump lines show the reply in every row. Being displayed and being applied are
    // separate, and the sender decides the second alone.
    EXPECT_EQ(window_.Text(ctl::kStatusLine), "JOB 205, 43 bytes");
    EXPECT_FALSE(window_.Text(ctl::kDumpLine).empty());
    EXPECT_EQ(dialog().state().deviceMac[5] == 0x77, c.applied);
    if (!c.applied) {
      EXPECT_EQ(dialog().state().deviceMac, macBefore);
    }
    // 6454 is the port the dialog starts with, so it doubles as the sign that the reply was left
    // out.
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
  // The neighbour's reply must leave the temporary port in force. The same bytes from the target
  // then replace 7000 with 6455, which shows that the sender made the difference.
  EXPECT_EQ(dialog().state().anPort, 7000);
  Receive(SettingsReplyFrom(0x77, 6455), kNode);
  EXPECT_EQ(dialog().state().anPort, 6455);
  EXPECT_EQ(dialog().state().deviceMac[5], 0x77);
}

TEST_F(NodeTargeting, DiscoveryRepliesWithABroadcastOrMulticastAddressAreNotListed) {
  Start();
  transport_.interfaces = {{"eth1", 3, 0x0A010001u, 24, true, true}};
  dialog().OnClick(ctl::kDiscover);
  const std::vector<Bytes> addresses = {B({255, 255, 255, 255}), B({10, 1, 0, 255}),
                                        B({224, 0, 0, 1}), B({239, 255, 255, 250})};
  for (const Bytes& address : addresses) {
    Bytes reply = B({0, 11, 0xBF, 0, 0, 0, 0, 0, 1});
    reply.insert(reply.end(), address.begin(), address.end());
    Receive(reply);
    // Rejected replies still appear in the dump, although they add no list entry and request no
    // selection.
    EXPECT_FALSE(window_.Text(ctl::kDumpLine).empty());
  }
  EXPECT_EQ(window_.ListCount(ctl::kDeviceList), 0);
  EXPECT_FALSE(dialog().state().autoSelectPending);
  // An ordinary address confirms that the empty list above came from the addresses and not from
  // discovery being inactive.
  Receive(B({0, 11, 0xBF, 0, 0, 0, 0, 0, 2, 10, 0, 0, 16}));
  EXPECT_EQ(window_.ListCount(ctl::kDeviceList), 1);
  EXPECT_TRUE(dialog().state().autoSelectPending);
}

TEST_F(NodeTargeting, SetBoardsIpNeverNamesTheAllOnesOrAllZerosMac) {
  Start();
  // Never selected: the MAC is all zeros.
  Type(ctl::kBoardIp, "10.0.0.99");
  dialog().OnClick(ctl::kSetBoardIp);
  // The button names its node by MAC, so without a real one there is nobody to address. The typed
  // IP is valid, which leaves the MAC as the reason for the refusal.
  EXPECT_TRUE(transport_.sent.empty());
  EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{"Select a node first"});
  // A node read, then Tmp Port mode, which sets the MAC to all ones; an edit
  // enables the button again.
  window_.messages.clear();
  SetTarget("10.0.0.16");
  Receive(SettingsReplyFrom(0x77, 6454), kNode);
  Type(ctl::kTmpPort, "7000");
  dialog().OnClick(ctl::kUseTmpPort);
  ASSERT_FALSE(window_.IsEnabled(ctl::kSetBoardIp));
  Type(ctl::kBoardIp, "10.0.0.99");
  // Asserted because the click proves something only if the button is enabled; the refusal must
  // come from the MAC check, not from a disabled control.
  ASSERT_TRUE(window_.IsEnabled(ctl::kSetBoardIp));
  dialog().OnClick(ctl::kSetBoardIp);
  EXPECT_TRUE(transport_.sent.empty());
  ASSERT_EQ(window_.MessageTexts(), std::vector<std::string>{"Select a node first"});
  EXPECT_EQ(window_.messages[0].caption, "Varnok");
}

// Picks the AutoPatch set frames out of mixed traffic. Byte 3 has to be compared too, since the
// outputs command shares job 0xD2 and differs there (4 instead of 2). The size test comes first
// and keeps the indexing in range.
std::vector<SentDatagram> AutoPatchFrames(const std::vector<SentDatagram>& sent) {
  std::vector<SentDatagram> found;
  for (const SentDatagram& datagram : sent) {
    if (datagram.bytes.size() == 11 && datagram.bytes[2] == 0xD2 && datagram.bytes[3] == 0x02) {
      found.push_back(datagram);
    }
  }
  return found;
}

TEST_F(NodeTargeting, SetAutoPatchGoesToTheNodeTargetedWhenItWasPressed) {
  Start();
  dialog().OnClick(ctl::kDiscover);
  Receive(NodeDiscoverReply({0, 0x50, 0xC2, 0, 0, 0x20}, 0x0A000020u));
  Tick(5);
  ASSERT_EQ(dialog().state().fields.targetIp, "10.0.0.32");
  transport_.sent.clear();
  // The callback runs while the confirmation is open, which is how replies and ticks can reach the
  // dialog in the middle of a click.
  window_.duringMessage = [&] {
    // A lower MAC answers while the question is open: the list selects it,
    // and the next tick makes it the target.
    Receive(NodeDiscoverReply({0, 0x50, 0xC2, 0, 0, 0x05}, 0x0A000005u));
    Tick(5);
  };
  dialog().OnClick(ctl::kSetAutoPatch);
  ASSERT_EQ(dialog().state().fields.targetIp, "10.0.0.5");
  const std::vector<SentDatagram> frames = AutoPatchFrames(transport_.sent);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].address, 0x0A000020u);
  EXPECT_EQ(frames[0].port, 6454);
}

TEST_F(NodeTargeting, SetAutoPatchSendsNothingWhenTheWindowEndedDuringItsQuestion) {
  Start();
  SetTarget("10.0.0.16");
  // Closes the dialog from inside its own question. When the question returns, the click handler
  // must notice that the window has ended and send nothing.
  window_.duringMessage = [&] { dialog().CloseSequence(); };
  dialog().OnClick(ctl::kSetAutoPatch);
  EXPECT_TRUE(AutoPatchFrames(transport_.sent).empty());
}

// What the user sees of the node and writes back into it.
struct Shown {
  // The maps are keyed by control id.
  std::map<int, std::string> texts;
  std::map<int, bool> checks;
  std::map<int, int> selections;
  std::uint16_t universe;
  Uid rdmUid;
  // The defaulted comparison covers every member, so a field added to this struct is compared
  // without further work.
  bool operator==(const Shown&) const = default;
};

Shown WhatIsShown(const FakeWindow& window, const SettingsState& state) {
  // The values follow the order of the members: three empty maps, then the universe and the UID.
  // Moving a member means changing this line as well.
  Shown shown{{}, {}, {}, state.universe, state.rdmUid};
  // A control is compared only if it is listed in one of these loops, so a new one that shows node
  // data has to be added here.
  for (int id : {ctl::kVersionLine, ctl::kSubUniValue, ctl::kUnivMsbValue, ctl::kArtNetUniverse,
                 ctl::kRdmUidLine, ctl::kClockLine, ctl::kFirmwareVersionLine, ctl::kBufferSteps,
                 ctl::kLowThreshold, ctl::kHighThreshold, ctl::kOutputsLine, ctl::kMacLine,
                 ctl::kArtNetPort}) {
    shown.texts[id] = window.Text(id);
  }
  for (int id : {ctl::kOut1, ctl::kOut2, ctl::kOut3, ctl::kOut4, ctl::kGamma, ctl::kPostMbi}) {
    shown.checks[id] = window.IsChecked(id);
  }
  for (int id : {ctl::kMode1List, ctl::kMode2List, ctl::kSpeedList}) {
    shown.selections[id] = window.ListSelection(id);
  }
  return shown;
}

// First fills the window with genuine replies from the target, then sends one reply of each kind
// from another address and compares snapshots. Finally it writes back to the node, because a
// foreign value could sit in the state without being visible.
TEST_F(NodeTargeting, RepliesFromAThirdAddressShowOnlyInTheDump) {
  constexpr Ipv4 kThird = 0x0A000063u;  // 10.0.0.99
  const Uid nodeUid = {0x50, 0x43, 0, 0, 0, 1};
  Start();
  SetTarget("10.0.0.16");
  dialog().OnClick(ctl::kRefresh);
  clock_.Advance(400);
  Receive(SettingsReplyFrom(0x77, 6454), kNode);
  Receive(NodePollReply(3, "Node"), kNode);
  Receive(BuildArtTodData(3, nodeUid), kNode);
  Receive(NodeOutputsReply(0x05), kNode);
  dialog().OnClick(ctl::kGetAutoPatch);
  Receive(NodeAutoPatchReply(8), kNode);
  dialog().OnClick(ctl::kSetClock);
  Receive(NodeClockReply(nodeUid), kNode);
  Tick();
  // These asserts make sure that the genuine replies arrived. Otherwise two blank snapshots would
  // compare equal and the test would prove nothing.
  ASSERT_EQ(window_.Text(ctl::kVersionLine), "V1.05 - Node");
  ASSERT_EQ(window_.Text(ctl::kClockLine), "15:21:42 20/03/2017");
  const Shown before = WhatIsShown(window_, dialog().state());

  // The values differ from the node's own, for instance universe 0x7FF against 3 and outputs 0x0F
  // against 0x05, so applying any of these replies would alter the snapshot or the frames written
  // at the end.
  const Bytes forgeries[] = {
      NodePollReply(0x7FF, "Forged"),
      BuildArtTodData(0x7FF, {0x7F, 0x7F, 1, 2, 3, 4}),
      BuildArtIpProgReply(0x01020304u, 0xFF000000u, 7000),
      NodeClockReply({0x7F, 0x7F, 1, 2, 3, 4}),
      NodeOutputsReply(0x0F),
      NodeAutoPatchReply(200),
      NodeSettingsReply({0, 0x50, 0xC2, 0, 0, 0x99}, 7000),
  };
  for (const Bytes& forged : forgeries) {
    window_.texts[ctl::kStatusLine] = "before";
    Receive(forged, kThird);
    // The tick gives a pending refresh or selection the chance to reach the window before the
    // comparison.
    Tick();
    EXPECT_EQ(WhatIsShown(window_, dialog().state()), before);
    // Searching backwards from position 0 can match at the start alone, so this checks that the
    // status does not begin with "Settings OK".
    EXPECT_EQ(window_.Text(ctl::kStatusLine).rfind("Settings OK", 0), std::string::npos);
    // The dump uses three characters per byte and stops after 120 bytes. A frame of 43 bytes gives
    // 129 characters, and a longer one than 120 gives 360.
    EXPECT_EQ(window_.Text(ctl::kDumpLine).size(), std::min<std::size_t>(forged.size(), 120) * 3);
  }
  // What the user writes next is the node's own.
  transport_.sent.clear();
  dialog().OnClick(ctl::kUpdateUniverse);
  dialog().OnClick(ctl::kSetOutputs);
  ASSERT_EQ(transport_.sent.size(), 2u);
  // Bit 7 marks a value to be programmed and the low bits carry it, so universe 3 gives 80, 80 and
  // 83. Had the foreign 0x7FF been taken, these would be 87, 8F and 8F.
  EXPECT_EQ(transport_.sent[0].bytes[12], 0x80);   // Net: programmed, 0
  EXPECT_EQ(transport_.sent[0].bytes[104], 0x80);  // Sub-Net: programmed, 0
  EXPECT_EQ(transport_.sent[0].bytes[100], 0x83);  // SwOut0: programmed, 3
  // The last byte is the node's own output pattern, 0x05, and not the 0x0F from the third address.
  EXPECT_EQ(transport_.sent[1].bytes, B({0, 4, 0xD2, 4, 0x0F, 0x05}));
}

}  // namespace
}  // namespace varnok::testing
