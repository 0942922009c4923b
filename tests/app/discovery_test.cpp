/*
 * Exercises how the dialog finds nodes, reads them and gives them addresses, by comparing the
 * datagrams it sends and the texts, lists and flags it leaves behind. A test calls Start first,
 * because that builds the dialog, then clicks, types or feeds in a hand-built reply. A discover
 * reply only marks its list entry as selected; the next OnTimerTick takes it as the target and
 * begins the refresh. Ticks and the clock are separate: OnTimerTick moves the two-second reply
 * wait, while clock_.Advance releases the delayed requests. Tests clear transport_.sent between
 * steps so that counts and indexes refer to the last action alone.
 */
#include "app/control_ids.h"
#include "app/dialog_fixture.h"

namespace varnok::testing {
namespace {

class Discovery : public DialogFixture {
 protected:
  // Discover pressed, what it sent forgotten: replies are awaited.
  void PressDiscover() {
    // Listing a reply depends on a recent Discover, so tests that expect a list entry call this
    // before Receive.
    dialog().OnClick(ctl::kDiscover);
    transport_.sent.clear();
  }
  // The second byte counts what follows the two length bytes: one code byte, six MAC bytes and
  // four address bytes make 11, and the whole reply is 13. Callers must pass exactly six and four
  // values, or the fixed 11 no longer matches.
  static Bytes DiscoverReply(std::initializer_list<int> mac, std::initializer_list<int> ip) {
    Bytes out = B({0, 11, 0xBF});
    for (int v : mac) out.push_back(static_cast<std::uint8_t>(v));
    for (int v : ip) out.push_back(static_cast<std::uint8_t>(v));
    return out;
  }
  // A 43-byte settings reply cut to `length` bytes (its Length field says so).
  static Bytes SettingsReply(std::size_t length) {
    // Starts from zeros, so the offsets not written below stay 0. The full layout is built first
    // and cut at the end, which keeps the fixed offsets valid for every requested length.
    Bytes out(43, 0);
    out[2] = 0xCD;
    out[3] = 0x5A;
    const Bytes mac = B({0, 0x50, 0xC2, 0, 0, 0x10});
    std::copy(mac.begin(), mac.end(), out.begin() + 7);
    // Netmask at 17 to 20, broadcast address at 21 to 24, then the port at 25 and 26 with its low
    // byte first: 0x36 + 0x19 * 256 = 6454.
    const Bytes tail = B({255, 255, 255, 0, 10, 0, 0, 255, 0x36, 0x19});
    std::copy(tail.begin(), tail.end(), out.begin() + 17);
    // The server address takes bytes 35 to 38 and the gateway bytes 39 to 42, so only a reply of
    // 43 bytes holds both whole.
    const Bytes addresses = B({10, 0, 0, 1, 10, 0, 0, 254});
    std::copy(addresses.begin(), addresses.end(), out.begin() + 35);
    out.resize(length);
    // The length leaves out its own two bytes, so 43 gives 41. Only the low byte is written, which
    // is enough for the sizes used here.
    out[1] = static_cast<std::uint8_t>(length - 2);
    return out;
  }
};

TEST_F(Discovery, DiscoverBroadcastsToTheNodePortEvenInTmpPortMode) {
  Start();
  Type(ctl::kBoardIp, "10.0.0.5");
  Type(ctl::kTmpPort, "7000");
  dialog().OnClick(ctl::kUseTmpPort);
  // Without this check the test could pass with the mode never switched on, and the port 6454
  // below would prove nothing.
  ASSERT_TRUE(dialog().state().tmpPortMode);
  // Leftovers from earlier work: Discover has to empty the list and the status line as well as
  // send.
  window_.lists[ctl::kDeviceList] = {{"old entry"}, 0};
  window_.texts[ctl::kStatusLine] = "JOB 151, 3 bytes ---> OK!";
  dialog().OnClick(ctl::kDiscover);
  EXPECT_EQ(LastSent().bytes, B({0x00, 0x01, 0xBE}));
  EXPECT_EQ(LastSent().address, kBroadcast);
  EXPECT_EQ(LastSent().port, 6454);
  EXPECT_EQ(window_.ListCount(ctl::kDeviceList), 0);
  EXPECT_EQ(window_.Text(ctl::kUseTmpPort), "Use this Port / IP and Refresh");
  EXPECT_EQ(window_.Text(ctl::kStatusLine), "");
  EXPECT_FALSE(dialog().state().tmpPortMode);
}

TEST_F(Discovery, DiscoverStartsAReceiverOnlyWhenNoneRuns) {
  Start();
  // Start sets the counter to 0 before Initialise, so this 1 is the receiver started while the
  // dialog opened its endpoint.
  EXPECT_EQ(transport_.receiverStarts, 1);
  dialog().OnClick(ctl::kDiscover);
  EXPECT_EQ(transport_.receiverStarts, 1);
  transport_.receiverRunning = false;  // ended by a receive error
  dialog().OnClick(ctl::kDiscover);
  EXPECT_EQ(transport_.receiverStarts, 2);
}

TEST_F(Discovery, TwoSecondsWithoutAReplySayWhereDiscoverLooked) {
  struct Case {
    std::string scope;
    std::string status;
  };
  const Case cases[] = {
      {"eth1 10.1.0.1/24", "No node answered on eth1 10.1.0.1/24."},
      {"wlan0 192.168.1.20/24, eth1 10.1.0.1/24",
       "No node answered on wlan0 192.168.1.20/24, eth1 10.1.0.1/24."},
      {"", "No node answered: no network interface that can broadcast is up."},
  };
  for (const Case& c : cases) {
    // Each case gets a new dialog and window, but the transport lives on across Start, so the
    // scope has to be set again each time.
    Start();
    transport_.broadcastScope = c.scope;
    dialog().OnClick(ctl::kDiscover);
    // Nineteen ticks stand for 1.9 seconds and must leave the line empty; the twentieth, after the
    // loop, completes the two seconds. The clock is not advanced, so the wait is counted in ticks.
    for (int tick = 1; tick < 20; ++tick) dialog().OnTimerTick();
    EXPECT_EQ(window_.Text(ctl::kStatusLine), "");
    dialog().OnTimerTick();
    EXPECT_EQ(window_.Text(ctl::kStatusLine), c.status);
    // Said once; a reply that comes later is shown as usual.
    window_.texts[ctl::kStatusLine] = "later";
    for (int tick = 0; tick < 30; ++tick) dialog().OnTimerTick();
    EXPECT_EQ(window_.Text(ctl::kStatusLine), "later");
    // The code 0xBF is 191 in decimal, and 2 + 1 + 6 + 4 bytes make the 13 shown.
    Receive(DiscoverReply({0x00, 0x50, 0xC2, 0, 0, 0x10}, {10, 1, 0, 16}));
    EXPECT_EQ(window_.Text(ctl::kStatusLine), "JOB 191, 13 bytes");
  }
}

TEST_F(Discovery, AReplyWithinTwoSecondsKeepsTheStatusLine) {
  Start();
  transport_.broadcastScope = "eth1 10.1.0.1/24";
  dialog().OnClick(ctl::kDiscover);
  // The reply comes after tick 19, the last moment before the message would be written. The 30
  // ticks after it show that the wait was ended, not just postponed.
  for (int tick = 0; tick < 19; ++tick) dialog().OnTimerTick();
  Receive(DiscoverReply({0x00, 0x50, 0xC2, 0, 0, 0x10}, {10, 1, 0, 16}));
  for (int tick = 0; tick < 30; ++tick) dialog().OnTimerTick();
  EXPECT_EQ(window_.Text(ctl::kStatusLine).find("No node answered"), std::string::npos);
  // A short reply is no answer: the next Discover still reports none.
  dialog().OnClick(ctl::kDiscover);
  // Its length of 4 agrees with its 6 bytes, so it is well formed, but it stops after three MAC
  // bytes and names no node. The wait must therefore run on to tick 20.
  Receive(B({0x00, 0x04, 0xBF, 0x00, 0x50, 0xC2}));
  for (int tick = 0; tick < 20; ++tick) dialog().OnTimerTick();
  EXPECT_EQ(window_.Text(ctl::kStatusLine), "No node answered on eth1 10.1.0.1/24.");
}

TEST_F(Discovery, ReplySelectedOnTheNextTickRefreshesTheNode) {
  Start();
  PressDiscover();
  std::vector<std::string> order;
  // Both fakes write to one log, so the test sees how sends and timers interleave; two separate
  // logs would show only how many there were of each.
  transport_.eventLog = &order;
  clock_.eventLog = &order;
  Receive(DiscoverReply({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, {0xC0, 0xA8, 0x00, 0x0A}));
  EXPECT_EQ(window_.ListText(ctl::kDeviceList, 0), "00:1A:2B:3C:4D:5E  IP:192.168.0.10");
  EXPECT_EQ(window_.ListSelection(ctl::kDeviceList), 0);
  // Receiving the reply must not send anything by itself; the first request belongs to the tick.
  EXPECT_TRUE(transport_.sent.empty());
  dialog().OnTimerTick();
  const Mac expectedMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(dialog().state().deviceMac, expectedMac);
  EXPECT_EQ(window_.Text(ctl::kBoardIp), "192.168.0.10");
  EXPECT_EQ(window_.Text(ctl::kMacLine), "MAC: 00:1A:2B:3C:4D:5E");
  // The two pauses are timers: each request goes out when its timer runs.
  ASSERT_EQ(transport_.sent.size(), 1u);
  // Stops one millisecond short of the pause and then completes it, which pins the delay to
  // exactly 200 ms.
  clock_.Advance(199);
  ASSERT_EQ(transport_.sent.size(), 1u);
  clock_.Advance(1);
  ASSERT_EQ(transport_.sent.size(), 2u);
  clock_.Advance(200);
  ASSERT_EQ(transport_.sent.size(), 3u);
  EXPECT_EQ(transport_.sent[0].bytes, B({0x00, 0x01, 0xCC}));
  EXPECT_EQ(transport_.sent[1].bytes.size(), 14u);  // ArtPoll
  EXPECT_EQ(transport_.sent[2].bytes, B({0x00, 0x04, 0xD2, 0x04, 0x00, 0x00}));
  for (const auto& sent : transport_.sent) EXPECT_EQ(sent.address, 0xC0A8000Au);
  // The second timer is set only after the second send, so the requests go out at 0, 200 and 400
  // ms. AskNode advances 400 ms for this reason.
  EXPECT_EQ(order, (std::vector<std::string>{"send", "after 200", "send", "after 200", "send"}));
}

TEST_F(Discovery, TheArtPollGoesToThePortOfTheSettingsReplyThatArrivedDuringThePause) {
  Start();
  PressDiscover();
  Receive(DiscoverReply({0, 0x50, 0xC2, 0, 0, 0x10}, {192, 168, 0, 10}));
  dialog().OnTimerTick();
  Bytes reply = SettingsReply(43);
  // Changes only the low port byte: 0x37 + 0x19 * 256 = 6455.
  reply[25] = 0x37;  // Art-Net port 6455
  Receive(reply, 0xC0A8000Au);
  // The poll's port has to be looked up when the timer runs. Had it been fixed when the refresh
  // began, the poll would still go to 6454.
  clock_.Advance(200);
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(transport_.sent[1].bytes.size(), 14u);  // ArtPoll
  EXPECT_EQ(transport_.sent[1].port, 6455);
  EXPECT_EQ(transport_.sent[1].address, 0xC0A8000Au);
}

TEST_F(Discovery, ANewerRefreshSupersedesThePendingOne) {
  Start();
  SetTarget("10.0.0.5");
  dialog().OnClick(ctl::kRefresh);
  // The first refresh has sent its 0xCC and has a poll due at 200 ms. The second click at 100 ms
  // sends another 0xCC and moves the remaining sends to 300 and 500 ms.
  clock_.Advance(100);
  dialog().OnClick(ctl::kRefresh);
  clock_.Advance(1000);
  std::vector<std::uint8_t> codes;  // job codes; 0 for the ArtPoll
  for (const SentDatagram& sent : transport_.sent) {
    // An ArtPoll is told apart by its 14 bytes, because it has no job code at offset 2.
    codes.push_back(sent.bytes.size() == 14 ? 0 : sent.bytes[2]);
  }
  // One poll and one 0xD2 show that the first refresh's timer ran out without sending. The check
  // after it shows that no timer of either refresh is left.
  EXPECT_EQ(codes, (std::vector<std::uint8_t>{0xCC, 0xCC, 0, 0xD2}));
  EXPECT_EQ(clock_.pendingTimers(), 0u);
}

TEST_F(Discovery, LowerMacTakesTheSelectionAndEachTickSelectsOnce) {
  Start();
  PressDiscover();
  Receive(DiscoverReply({0x00, 0x50, 0xC2, 0, 0, 0x10}, {10, 0, 0, 16}));
  dialog().OnTimerTick();
  EXPECT_EQ(dialog().state().fields.targetIp, "10.0.0.16");
  // Entries begin with the MAC, so sorting by text puts 05 ahead of 10. The new node lands at
  // index 0 and takes the selection from the one already chosen.
  Receive(DiscoverReply({0x00, 0x50, 0xC2, 0, 0, 0x05}, {10, 0, 0, 5}));
  EXPECT_EQ(window_.ListText(ctl::kDeviceList, 0), "00:50:C2:00:00:05  IP:10.0.0.5");
  EXPECT_EQ(window_.ListSelection(ctl::kDeviceList), 0);
  dialog().OnTimerTick();
  EXPECT_EQ(dialog().state().fields.targetIp, "10.0.0.5");
  // A later, higher MAC leaves the selection alone.
  transport_.sent.clear();
  Receive(DiscoverReply({0x00, 0x50, 0xC2, 0, 0, 0x20}, {10, 0, 0, 32}));
  dialog().OnTimerTick();
  // MAC 20 sorts last and is not selected, so this tick has nothing to act on. Since the clock
  // stands still, the delayed requests of the two earlier refreshes cannot add to the list either.
  EXPECT_TRUE(transport_.sent.empty());
  EXPECT_EQ(window_.ListCount(ctl::kDeviceList), 3);
}

TEST_F(Discovery, SelectionAfterTheListWasEmptiedDoesNothing) {
  Start();
  PressDiscover();
  Receive(DiscoverReply({0, 1, 2, 3, 4, 5}, {10, 0, 0, 1}));
  // The reply has already asked for a selection on the next tick, but the entry it refers to is
  // gone by then. The tick must cope with an empty list.
  dialog().OnClick(ctl::kDiscover);  // empties the list before the tick
  transport_.sent.clear();
  dialog().OnTimerTick();
  EXPECT_TRUE(transport_.sent.empty());
}

TEST_F(Discovery, SettingsReplyFillsTheFieldsByLength) {
  struct Case {
    std::size_t length;
    const char* server;
    const char* gateway;
  };
  // 27 bytes just reach the end of the port. 37 stops inside the server address and 40 inside the
  // gateway, and in both cases the two show "---": they are taken together or not at all.
  for (const Case& c : {Case{27, "---", "---"}, Case{37, "---", "---"}, Case{40, "---", "---"},
                        Case{43, "10.0.0.1", "10.0.0.254"}}) {
    SCOPED_TRACE(c.length);
    Start();
    SetTarget("192.168.0.10");  // the replies' sender
    Receive(SettingsReply(c.length));
    EXPECT_EQ(window_.Text(ctl::kMacLine), "MAC: 00:50:C2:00:00:10  FlashFlags $5A");
    EXPECT_EQ(dialog().state().anPort, 6454);
    // The MAC line and the port change at once, while the edit fields wait for the tick, which is
    // why their checks come after OnTimerTick.
    EXPECT_TRUE(dialog().state().refreshPending);
    dialog().OnTimerTick();
    EXPECT_EQ(window_.Text(ctl::kNetmask), "255.255.255.0");
    EXPECT_EQ(window_.Text(ctl::kBroadcastIp), "10.0.0.255");
    EXPECT_EQ(window_.Text(ctl::kArtNetPort), "6454");
    EXPECT_EQ(window_.Text(ctl::kTmpPort), "6454");
    EXPECT_EQ(window_.Text(ctl::kServerIp), c.server);
    EXPECT_EQ(window_.Text(ctl::kGatewayIp), c.gateway);
  }
}

TEST_F(Discovery, ShortRepliesShowTheirStatusAndDumpOnly) {
  Start();
  // Six bytes arrive under a length of 11, which calls for 13, so the status line adds the
  // mismatch note.
  Receive(B({0, 11, 0xBF, 1, 2, 3}));
  EXPECT_EQ(window_.ListCount(ctl::kDeviceList), 0);
  EXPECT_EQ(window_.Text(ctl::kStatusLine), "JOB 191, 6 bytes (JobLen mismatch)");
  EXPECT_EQ(window_.Text(ctl::kDumpLine), "00 0B BF 01 02 03 ");
  // Ends after the low byte of the port, one byte short of the 27 a settings reply needs.
  Receive(SettingsReply(26));
  EXPECT_FALSE(dialog().state().refreshPending);
}

TEST_F(Discovery, UpdateButtonsApplyTheirOwnTests) {
  struct Case {
    int button;
    int field;
    const char* text;
    Bytes expected;  // empty: "Invalid Address."
  };
  const Mac mac = {0, 0x50, 0xC2, 0, 0, 0x10};
  const std::vector<Case> cases = {
      {ctl::kUpdateNetmask, ctl::kNetmask, "255.255.255.255",
       B({0, 11, 0xC2, 0, 0x50, 0xC2, 0, 0, 0x10, 255, 255, 255, 255})},
      {ctl::kUpdateNetmask, ctl::kNetmask, "not an address", {}},
      {ctl::kUpdateNetmask, ctl::kNetmask, "0.0.0.0", {}},
      {ctl::kUpdateBroadcast, ctl::kBroadcastIp, "10.255.255.255",
       B({0, 5, 0xC6, 10, 255, 255, 255})},
      {ctl::kUpdateBroadcast, ctl::kBroadcastIp, "0", {}},
      {ctl::kUpdateServer, ctl::kServerIp, "0.0.0.0", B({0, 5, 0xCE, 0, 0, 0, 0})},
      {ctl::kUpdateServer, ctl::kServerIp, "255.255.255.255", {}},
      {ctl::kUpdateGateway, ctl::kGatewayIp, "10.0.0.254", B({0, 5, 0xD0, 10, 0, 0, 254})},
      {ctl::kUpdateGateway, ctl::kGatewayIp, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Start();
    SetTarget("10.0.0.16");
    Receive(SettingsReply(43), 0x0A000010u);  // puts the node's MAC into DeviceMac
    ASSERT_EQ(dialog().state().deviceMac, mac);
    // Written straight into the window without OnUserEdit, so the button has to read its field
    // itself.
    window_.texts[c.field] = c.text;
    window_.messages.clear();
    dialog().OnClick(c.button);
    if (c.expected.empty()) {
      EXPECT_TRUE(transport_.sent.empty());
      ASSERT_EQ(window_.MessageTexts(), std::vector<std::string>{"Invalid Address."});
      EXPECT_EQ(window_.messages[0].caption, "Varnok");
    } else {
      ASSERT_EQ(transport_.sent.size(), 1u);
      EXPECT_EQ(LastSent().bytes, c.expected);
      EXPECT_EQ(LastSent().address, 0x0A000010u);
      EXPECT_EQ(LastSent().port, 6454);
    }
  }
}

TEST_F(Discovery, SetBoardsIpBroadcastsByMacAndDisablesItsButtonUntilAnEdit) {
  Start();
  SetTarget("192.168.0.10");
  Receive(SettingsReply(43));
  // Typed after the reply, so the MAC in the frame comes from the node and the address from the
  // user.
  Type(ctl::kBoardIp, "10.0.0.99");
  dialog().OnClick(ctl::kSetBoardIp);
  EXPECT_EQ(LastSent().bytes, B({0, 11, 0xC0, 0, 0x50, 0xC2, 0, 0, 0x10, 10, 0, 0, 99}));
  // The MAC inside the frame picks the node, so the frame can be broadcast and does not depend on
  // the node's present address.
  EXPECT_EQ(LastSent().address, kBroadcast);
  EXPECT_FALSE(window_.IsEnabled(ctl::kSetBoardIp));
  Type(ctl::kBoardIp, "10.0.0.98");
  EXPECT_TRUE(window_.IsEnabled(ctl::kSetBoardIp));
  for (const char* bad : {"0.0.0.0", "255.255.255.255", "nonsense"}) {
    transport_.sent.clear();
    window_.messages.clear();
    Type(ctl::kBoardIp, bad);
    dialog().OnClick(ctl::kSetBoardIp);
    EXPECT_TRUE(transport_.sent.empty());
    EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{"Invalid Address."});
  }
}

TEST_F(Discovery, SelectingANodeDoesNotEnableSetBoardsIp) {
  Start();
  PressDiscover();
  // Disabled by hand, because selecting a node also writes the address field. That write must not
  // count as a user's edit, which would enable the button again.
  window_.enabled[ctl::kSetBoardIp] = false;
  Receive(DiscoverReply({0, 1, 2, 3, 4, 5}, {10, 0, 0, 1}));
  dialog().OnTimerTick();
  EXPECT_FALSE(window_.IsEnabled(ctl::kSetBoardIp));
}

TEST_F(Discovery, TmpPortTexts) {
  struct Case {
    const char* ip;
    const char* port;
    const char* message;  // nullptr: accepted
    const char* shownIp;
    std::uint16_t anPort;
  };
  const Case cases[] = {
      {"10.0.0.5", "0", "Invalid Port", "", 0},
      {"10.0.0.5", "65536", "Invalid Port", "", 0},
      {"10.0.0.5", "abc", "Invalid Port", "", 0},
      {"0.0.0.0", "7000", "Invalid IP", "", 0},
      {"", "7000", "Invalid IP", "", 0},
      {"10.0.0.5", "65537", nullptr, "10.0.0.5", 1},
      {"10.0.0.5", "-1", nullptr, "10.0.0.5", 65535},
      {"192.168.1", "7000", nullptr, "192.168.0.1", 7000},
      {"192.168.001.010", "7000", nullptr, "192.168.1.8", 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ip) + " " + c.port);
    Start();
    Type(ctl::kBoardIp, c.ip);
    Type(ctl::kTmpPort, c.port);
    dialog().OnClick(ctl::kUseTmpPort);
    EXPECT_TRUE(transport_.sent.empty());
    if (c.message) {
      EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{c.message});
      EXPECT_FALSE(dialog().state().tmpPortMode);
    } else {
      EXPECT_TRUE(window_.messages.empty());
      EXPECT_TRUE(dialog().state().tmpPortMode);
      EXPECT_EQ(dialog().state().anPort, c.anPort);
      // The field shows the address as it was understood, not as it was typed.
      EXPECT_EQ(window_.Text(ctl::kBoardIp), c.shownIp);
      EXPECT_EQ(window_.Text(ctl::kUseTmpPort), "Using Tmp IP / Port");
      // No node has given its MAC in this mode, so the line shows all FF and the button that
      // addresses a node by MAC is disabled.
      EXPECT_EQ(window_.Text(ctl::kMacLine), "MAC: FF:FF:FF:FF:FF:FF");
      EXPECT_FALSE(window_.IsEnabled(ctl::kSetBoardIp));
    }
    window_.messages.clear();
  }
}

TEST_F(Discovery, TmpPortModeMovesJobFramesButNotAfterRefresh) {
  Start();
  Type(ctl::kBoardIp, "10.0.0.5");
  Type(ctl::kTmpPort, "7000");
  dialog().OnClick(ctl::kUseTmpPort);
  dialog().OnClick(ctl::kGetAutoPatch);
  EXPECT_EQ(LastSent().bytes, B({0, 2, 0xD2, 1}));
  EXPECT_EQ(LastSent().address, 0x0A000005u);
  EXPECT_EQ(LastSent().port, 7000);
  transport_.sent.clear();
  dialog().OnClick(ctl::kRefresh);
  // Covers both 200 ms pauses, so all three requests are out. No settings reply came in between,
  // so AnPort is still 7000 for the poll.
  clock_.Advance(400);
  ASSERT_EQ(transport_.sent.size(), 3u);
  EXPECT_EQ(transport_.sent[0].port, 6454);  // job frame: Tmp Port mode is off again
  EXPECT_EQ(transport_.sent[1].port, 7000);  // ArtPoll: AnPort
  EXPECT_EQ(transport_.sent[2].port, 6454);
}

TEST_F(Discovery, RefreshReadsTheAddressTypedBeforeItWasPressed) {
  Start();
  Type(ctl::kBoardIp, "10.0.0.1");
  dialog().OnClick(ctl::kDiscover);
  window_.texts[ctl::kBoardIp] = "10.0.0.2";
  transport_.sent.clear();
  dialog().OnClick(ctl::kRefresh);
  EXPECT_EQ(transport_.sent[0].address, 0x0A000002u);
  EXPECT_EQ(window_.Text(ctl::kBoardIp), "10.0.0.2");
  EXPECT_EQ(dialog().state().fields.targetIp, "10.0.0.2");
}

TEST_F(Discovery, RepliesNobodyAskedForAreShownButNotListed) {
  Start();
  const Bytes early = DiscoverReply({0, 0x50, 0xC2, 0, 0, 0x10}, {10, 0, 0, 16});
  Receive(early);
  EXPECT_EQ(window_.ListCount(ctl::kDeviceList), 0);
  // Each of the 13 bytes is dumped as two hex digits and a space.
  EXPECT_EQ(window_.Text(ctl::kDumpLine).size(), 13u * 3);
  EXPECT_FALSE(dialog().state().autoSelectPending);

  // Within five seconds of a Discover a reply is listed and selected.
  PressDiscover();
  clock_.Advance(4900);
  Receive(DiscoverReply({0, 0x50, 0xC2, 0, 0, 0x20}, {10, 0, 0, 32}));
  ASSERT_EQ(window_.ListCount(ctl::kDeviceList), 1);
  Tick();
  ASSERT_EQ(dialog().state().fields.targetIp, "10.0.0.32");
  // The reply came at 4900 ms and Tick added 100, so this reaches 6000 ms, past the five seconds.
  // It also runs the refresh's delayed sends, which the next line then clears.
  clock_.Advance(1000);
  transport_.sent.clear();

  // Later, a lower MAC changes neither the list nor the selection.
  Receive(early);
  EXPECT_EQ(window_.ListCount(ctl::kDeviceList), 1);
  EXPECT_EQ(window_.ListSelection(ctl::kDeviceList), 0);
  EXPECT_EQ(window_.Text(ctl::kStatusLine), "JOB 191, 13 bytes");
  Tick();
  EXPECT_EQ(dialog().state().fields.targetIp, "10.0.0.32");
  EXPECT_TRUE(transport_.sent.empty());
}

TEST_F(Discovery, AnUnconfiguredNodeIsListedAndSetBoardsIpReaddressesIt) {
  Start();
  PressDiscover();
  Receive(DiscoverReply({0, 0x50, 0xC2, 0, 0, 0x10}, {0, 0, 0, 0}));
  ASSERT_EQ(window_.ListCount(ctl::kDeviceList), 1);
  EXPECT_EQ(window_.ListText(ctl::kDeviceList, 0), "00:50:C2:00:00:10  IP:0.0.0.0");
  // 500 ms is longer than the 400 ms a refresh takes, so an empty sent list later means that none
  // was even scheduled.
  Tick(5);
  EXPECT_EQ(window_.Text(ctl::kBoardIp), "0.0.0.0");
  EXPECT_EQ(window_.Text(ctl::kMacLine), "MAC: 00:50:C2:00:00:10");
  EXPECT_TRUE(transport_.sent.empty());  // 0.0.0.0 is no address to read from
  // As a target it names no node.
  for (int button : {ctl::kRefresh, ctl::kGetAutoPatch, ctl::kDmxTest}) {
    window_.messages.clear();
    dialog().OnClick(button);
    EXPECT_TRUE(transport_.sent.empty());
    EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{"Invalid IP"});
  }
  Type(ctl::kBoardIp, "10.0.0.20");
  // The MAC stored by the selection is still in use after the address was retyped, so a node
  // without an address can be reached.
  dialog().OnClick(ctl::kSetBoardIp);
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(LastSent().bytes, B({0, 11, 0xC0, 0, 0x50, 0xC2, 0, 0, 0x10, 10, 0, 0, 20}));
  EXPECT_EQ(LastSent().address, kBroadcast);
}

// Moving the selected node onto an address another listed node answers
// from asks first, and No (the default) sends nothing.
TEST_F(Discovery, SetBoardsIpOntoAnotherNodesAddressAsksFirst) {
  Start();
  PressDiscover();
  Receive(DiscoverReply({0, 0x50, 0xC2, 0, 0, 0x10}, {10, 0, 0, 1}));
  Receive(DiscoverReply({0, 0x50, 0xC2, 0, 0, 0x11}, {10, 0, 0, 5}));
  // Selects the lower MAC, 10, and runs its refresh to the end, so that no delayed request can
  // disturb the counts below.
  Tick(5);
  ASSERT_EQ(window_.Text(ctl::kMacLine), "MAC: 00:50:C2:00:00:10");
  struct Case {
    const char* address;
    std::deque<MessageAnswer> answers;
    bool asked, sent;
  };
  const Case cases[] = {
      {"10.0.0.5", {MessageAnswer::kNo}, true, false},
      {"10.0.0.5", {MessageAnswer::kYes}, true, true},
      {"10.0.0.1", {}, false, true},  // where it is already
      {"10.0.0.9", {}, false, true},  // free
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    transport_.sent.clear();
    window_.messages.clear();
    // The fake answers Yes when no answer is queued, so the No case depends on this line. The
    // cases without a question rely on the message count to show that none was asked.
    window_.answers = c.answers;
    Type(ctl::kBoardIp, c.address);
    dialog().OnClick(ctl::kSetBoardIp);
    EXPECT_EQ(transport_.sent.size(), c.sent ? 1u : 0u);
    ASSERT_EQ(window_.messages.size(), c.asked ? 1u : 0u);
    if (!c.asked) continue;
    EXPECT_EQ(window_.messages[0].text,
              "10.0.0.5 is used by 00:50:C2:00:00:11 \u2014 use it anyway?");
    EXPECT_EQ(window_.messages[0].buttons, MessageButtons::kYesNo);
    EXPECT_TRUE(window_.messages[0].defaultNo);
  }
}

}  // namespace
}  // namespace varnok::testing
