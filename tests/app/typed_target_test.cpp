// The address a command acts on is the one Board's IP Address shows when the
// command is pressed, typed or put there by a selection; and the addresses
// no single host can hold are refused before anything is sent.
#include "app/control_ids.h"
#include "app/dialog_fixture.h"
#include "app/node_replies.h"

namespace varnok::testing {
namespace {

using TypedTarget = DialogFixture;

constexpr Ipv4 kSelected = 0x7F000003u;  // 127.0.0.3
constexpr Ipv4 kTyped = 0x7F000004u;     // 127.0.0.4

struct Press {
  const char* name;
  int button;  // 0: the first fader moves instead
};

const Press kPresses[] = {
    {"Refresh", ctl::kRefresh},
    {"Get AutoPatch Settings", ctl::kGetAutoPatch},
    {"Set / Start AutoPatch", ctl::kSetAutoPatch},
    {"DMX Test", ctl::kDmxTest},
    {"Stop", ctl::kDmxStop},
    {"Set", ctl::kSetOutputs},
    {"Update server", ctl::kUpdateServer},
    {"Update gateway", ctl::kUpdateGateway},
    {"Update broadcast", ctl::kUpdateBroadcast},
    {"Update netmask", ctl::kUpdateNetmask},
    {"Update Art-Net port", ctl::kUpdateArtNetPort},
    {"Update universe", ctl::kUpdateUniverse},
    {"Test Bootloader", ctl::kTestBootloader},
    {"a fader", 0},
};

void PressIt(SettingsDialog& dialog, const Press& press) {
  if (press.button == 0) {
    dialog.OnFaderMoved(ctl::kFaders[0]);
  } else {
    dialog.OnClick(press.button);
  }
}

// What a press leaves behind (a refresh's later steps, a fader's repeats) runs
// before the next case makes a new dialog.
void Settle(SettingsDialog& dialog, FakeClock& clock) {
  for (int tick = 0; tick < 40; ++tick) {
    dialog.OnTimerTick();
    clock.Advance(100);
  }
}

// Fields the Update buttons send, so that they have something valid to send.
void FillAddressFields(FakeWindow& window) {
  window.texts[ctl::kServerIp] = "127.0.0.1";
  window.texts[ctl::kGatewayIp] = "127.0.0.1";
  window.texts[ctl::kBroadcastIp] = "127.255.255.255";
  window.texts[ctl::kNetmask] = "255.0.0.0";
  window.texts[ctl::kArtNetPort] = "6454";
  window.texts[ctl::kArtNetUniverse] = "1";
}

TEST_F(TypedTarget, ACommandActsOnTheAddressTypedAfterADiscoverSelectedAnother) {
  for (const Press& press : kPresses) {
    SCOPED_TRACE(press.name);
    Start();
    dialog().OnClick(ctl::kDiscover);
    Receive(NodeDiscoverReply({0, 0x50, 0xC2, 0, 0, 0x03}, kSelected), kSelected);
    Tick(5);
    ASSERT_EQ(window_.Text(ctl::kBoardIp), "127.0.0.3");
    FillAddressFields(window_);
    Type(ctl::kBoardIp, "127.0.0.4");
    transport_.sent.clear();
    PressIt(dialog(), press);
    Settle(dialog(), clock_);
    ASSERT_FALSE(transport_.sent.empty());
    EXPECT_EQ(transport_.sent.front().address, kTyped);
    EXPECT_TRUE(window_.MessageTexts().empty() ||
                window_.messages.front().buttons == MessageButtons::kYesNo);
  }
}

TEST_F(TypedTarget, ACommandActsOnAnAddressTypedAtAFreshStart) {
  for (const Press& press : kPresses) {
    SCOPED_TRACE(press.name);
    Start();
    FillAddressFields(window_);
    Type(ctl::kBoardIp, "127.0.0.4");
    PressIt(dialog(), press);
    Settle(dialog(), clock_);
    ASSERT_FALSE(transport_.sent.empty());
    EXPECT_EQ(transport_.sent.front().address, kTyped);
    for (const std::string& text : window_.MessageTexts()) EXPECT_NE(text, "Invalid IP");
  }
}

// The loopback and two links: a /24 and a /16.
std::vector<NetworkInterface> ThreeLinks() {
  return {{"lo", 1, 0x7F000001u, 8, true, false},
          {"eth1", 3, 0x0A010001u, 24, true, true},
          {"eth2", 4, 0x0A020001u, 16, true, true}};
}

TEST_F(TypedTarget, SetBoardsIpRefusesAnAddressNoHostCanHold) {
  for (const char* address :
       {"127.0.0.0", "10.1.0.0", "10.2.0.0", "240.0.0.1", "255.255.255.254", "10.1.0.255"}) {
    SCOPED_TRACE(address);
    Start();
    transport_.interfaces = ThreeLinks();
    dialog().OnClick(ctl::kDiscover);
    Receive(NodeDiscoverReply({0, 0x50, 0xC2, 0, 0, 0x03}, kSelected), kSelected);
    Tick(5);
    Type(ctl::kBoardIp, address);
    transport_.sent.clear();
    dialog().OnClick(ctl::kSetBoardIp);
    EXPECT_TRUE(transport_.sent.empty());
    EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{"Invalid Address."});
  }
}

TEST_F(TypedTarget, AnUploadToALinksNetworkAddressIsRefused) {
  Start();
  transport_.interfaces = ThreeLinks();
  Type(ctl::kBoardIp, "10.1.0.0");
  dialog().OnClick(ctl::kUploadFirmware);
  EXPECT_TRUE(transport_.sent.empty());
  EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{"Invalid IP"});
  EXPECT_FALSE(dialog().upload()->InProgress());
}

}  // namespace
}  // namespace varnok::testing
