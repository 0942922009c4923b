// The "Ethernet Settings" group and the device list: discovery, selection,
// refresh, Tmp Port mode and the network settings of the selected node.
#include <algorithm>

#include "app/control_ids.h"
#include "app/settings_dialog.h"
#include "common/decimal_text.h"
#include "common/text_format.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"
#include "net/node_address.h"

namespace varnok {
namespace {

constexpr const char* kUseTmpPortCaption = "Use this Port / IP and Refresh";
constexpr const char* kUsingTmpPortCaption = "Using Tmp IP / Port";

// The MAC and address of a device list entry (DeviceEntryText's form).
std::optional<DiscoverReply> ListedDevice(std::string_view entry) {
  constexpr std::string_view kSeparator = "  IP:";
  const std::size_t at = entry.find(kSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  const std::optional<Mac> mac = ParseMac(entry.substr(0, at));
  const std::optional<Ipv4> address = ParseIpv4(entry.substr(at + kSeparator.size()));
  if (!mac || !address) return std::nullopt;
  return DiscoverReply{*mac, *address};
}
constexpr int kRefreshPauseMs = 200;
constexpr int kDiscoverPatienceTicks = 20;  // 2 s of 100 ms ticks
// Replies that reach the socket later than this after a Discover answer
// nobody: they are shown, not listed.
constexpr auto kDiscoverAnswerTime = std::chrono::seconds(5);

bool AllOnesOrAllZeros(const Mac& mac) { return mac == kEveryNode || mac == kNoNode; }

std::string MacLine(const Mac& mac) { return "MAC: " + MacText(mac); }

}  // namespace

void SettingsDialog::ResetTmpPortMode() {
  state_.tmpPortMode = false;
  window_.SetText(ctl::kUseTmpPort, kUseTmpPortCaption);
}

void SettingsDialog::Discover() {
  TakeFields();
  if (!transport_.ReceiverRunning()) transport_.StartReceiver();
  window_.ListSelect(ctl::kDeviceList, -1);
  window_.ListClear(ctl::kDeviceList);
  ResetTmpPortMode();
  discoverInterfaces_ = transport_.LocalInterfaces();
  discoverSentAt_ = clock_.Monotonic();
  SendJobFrame(BuildDiscoverRequest(), kBroadcast);
  discoverTicksLeft_ = kDiscoverPatienceTicks;
  discoverScope_ = transport_.BroadcastScope();
}

// "Nothing there" told apart from "looked in the wrong place": the status
// line names the interfaces the request went out on.
void SettingsDialog::DiscoverAnswerTick() {
  if (discoverTicksLeft_ == 0 || --discoverTicksLeft_ > 0) return;
  window_.SetText(ctl::kStatusLine,
                  discoverScope_.empty()
                      ? "No node answered: no network interface that can broadcast is up."
                      : "No node answered on " + discoverScope_ + ".");
}

void SettingsDialog::HandleDiscoverReply(ByteView bytes,
                                         std::chrono::steady_clock::time_point arrival) {
  const auto reply = ParseDiscoverReply(bytes);
  if (!reply) return;
  // A late or unasked reply must not move the selection, and with it the target.
  if (!discoverSentAt_ || arrival - *discoverSentAt_ > kDiscoverAnswerTime) return;
  // An entry names one node, selecting it makes it the target; or a node
  // without an address yet (0.0.0.0), which only Set Board's IP can reach.
  if (reply->address != 0 && !NamesOneNode(reply->address, discoverInterfaces_)) return;
  discoverTicksLeft_ = 0;
  window_.ListAppend(ctl::kDeviceList, DeviceEntryText(*reply));
  if (window_.ListSelection(ctl::kDeviceList) != 0) {
    window_.ListSelect(ctl::kDeviceList, 0);
    state_.refreshPending = true;
    state_.autoSelectPending = true;
  }
}

void SettingsDialog::SelectDevice() {
  // After a Discover has emptied the list there is nothing to select.
  const int selected = window_.ListSelection(ctl::kDeviceList);
  if (selected < 0) return;
  TakeFields();
  const std::string entry = window_.ListText(ctl::kDeviceList, selected);
  for (std::size_t k = 0; k < state_.deviceMac.size(); ++k) {
    const std::size_t from = 3 * k;
    const std::string_view rest =
        from < entry.size() ? std::string_view(entry).substr(from) : std::string_view();
    ParseHexBytes(rest, &state_.deviceMac[k], 1);
  }
  const std::size_t ip = entry.find("IP:");
  if (ip != std::string::npos) {
    state_.fields.targetIp = entry.substr(ip + 3);
    ShowFields();
  }
  ResetTmpPortMode();
  ClearDeviceData();
  RefreshSequence();
}

void SettingsDialog::OnOpenNode(const Mac& mac, Ipv4 address) {
  TakeFields();
  state_.deviceMac = mac;
  state_.fields.targetIp = FormatIpv4(address);
  ShowFields();
  ResetTmpPortMode();
  ClearDeviceData();
  RefreshSequence();
}

void SettingsDialog::ClearDeviceData() {
  window_.SetText(ctl::kMacLine, MacLine(state_.deviceMac));
  state_.rdmUid.fill(0);
  artNetPeer_.reset();
  state_.fields.netmask.clear();
  state_.fields.broadcastIp.clear();
  state_.fields.serverIp.clear();
  state_.fields.gatewayIp.clear();
  state_.fields.artNetPort.clear();
  window_.SetText(ctl::kVersionLine, "");
  window_.SetText(ctl::kRdmUidLine, "");
  window_.SetText(ctl::kClockLine, "");
  ShowFields();
}

// Three requests 200 ms apart, paced by timers: the window stays live, and
// the settings reply is applied before the ArtPoll goes to its Art-Net port.
void SettingsDialog::RefreshSequence() {
  state_.fields.out.fill(false);
  ShowFields();
  window_.SetText(ctl::kOutputsLine, "");
  const unsigned sequence = ++refreshSequence_;
  artNetPeer_.reset();
  // A node without an address cannot be asked anything, nor can a text
  // that is not an address.
  const std::optional<Ipv4> target = TargetToRead();
  if (!target) return;
  const Ipv4 node = *target;
  SendJobFrame(BuildSettingsRequest(), node);
  clock_.After(kRefreshPauseMs, [this, sequence, node] {
    if (sequence != refreshSequence_) return;
    SendArtPoll(node);
    clock_.After(kRefreshPauseMs, [this, sequence, node] {
      if (sequence != refreshSequence_) return;
      SendJobFrame(BuildOutputsRequest(), node);
    });
  });
}

void SettingsDialog::Refresh() {
  if (!TargetToRead()) {
    ShowMessage("Invalid IP");
    return;
  }
  state_.rdmUid.fill(0);
  ResetTmpPortMode();
  RefreshSequence();
}

void SettingsDialog::UseTmpPort() {
  TakeFields();
  const std::optional<Ipv4> address = ParseIpv4(state_.fields.targetIp);
  if (!address || *address == 0 || *address == kBroadcast) {
    ShowMessage("Invalid IP");
    return;
  }
  const auto port = static_cast<std::uint16_t>(ReadDecimal(state_.fields.tmpPort));
  if (port == 0) {
    ShowMessage("Invalid Port");
    return;
  }
  state_.anPort = port;
  state_.tmpPortMode = true;
  window_.SetText(ctl::kUseTmpPort, kUsingTmpPortCaption);
  window_.SetEnabled(ctl::kSetBoardIp, false);
  state_.fields.targetIp = FormatIpv4(*address);
  ShowFields();
  state_.deviceMac.fill(0xFF);
  ClearDeviceData();
}

void SettingsDialog::HandleSettingsReply(ByteView bytes, Ipv4 sender) {
  const auto reply = ParseSettingsReply(bytes);
  // Only the target's own reply fills its fields: another host's MAC would
  // become the one Set Board's IP re-addresses, its port the faders' port.
  if (!reply || !FromTarget(sender)) return;
  state_.deviceMac = reply->mac;
  window_.SetText(ctl::kMacLine,
                  MacLine(state_.deviceMac) + Format("  FlashFlags $%02X", reply->flashFlags));
  state_.fields.netmask = FormatIpv4(reply->netmask);
  state_.fields.broadcastIp = FormatIpv4(reply->broadcast);
  state_.anPort = reply->anPort;
  state_.fields.artNetPort = Format("%d", reply->anPort);
  state_.fields.tmpPort = state_.fields.artNetPort;
  // Server and gateway are shown only when all their bytes arrived.
  state_.fields.serverIp = reply->server ? FormatIpv4(*reply->server) : "---";
  state_.fields.gatewayIp = reply->gateway ? FormatIpv4(*reply->gateway) : "---";
  state_.refreshPending = true;
}

// The frame goes to every node and names the one meant by its MAC.
void SettingsDialog::SetBoardIp() {
  TakeFields();
  // All ones (Tmp Port mode) or all zeros (nothing selected) is no node's
  // MAC, and a node may take all ones for "every node".
  if (AllOnesOrAllZeros(state_.deviceMac)) {
    ShowMessage("Select a node first");
    return;
  }
  // The new address must be the node's own: 0.0.0.0, a broadcast or a
  // multicast group would leave it unreachable.
  const std::optional<Ipv4> address = ParseIpv4(state_.fields.targetIp);
  if (!address || !NamesOneNode(*address, transport_.LocalInterfaces())) {
    ShowMessage("Invalid Address.");
    return;
  }
  // Another node found at that address would share it with this one.
  for (int i = 0; i < window_.ListCount(ctl::kDeviceList); ++i) {
    const auto entry = ListedDevice(window_.ListText(ctl::kDeviceList, i));
    if (!entry || entry->address != *address || entry->mac == state_.deviceMac) continue;
    const MessageAnswer answer = window_.ShowMessage(
        {FormatIpv4(*address) + " is used by " + MacText(entry->mac) + " \u2014 use it anyway?", "",
         MessageIcon::kQuestion, MessageButtons::kYesNo, false, true});
    if (answer != MessageAnswer::kYes || closed_) return;
    break;
  }
  SendJobFrame(BuildSetIpAddress(state_.deviceMac, *address), kBroadcast);
  window_.SetEnabled(ctl::kSetBoardIp, false);
}

void SettingsDialog::UpdateAddress(int button) {
  TakeFields();
  Ipv4 address = 0;
  Bytes frame;
  bool rejected = false;
  // Server and gateway may be 0.0.0.0; broadcast and netmask may be all ones.
  // A text that is not an address is never sent as all ones.
  const auto read = [&rejected](const std::string& text) {
    const std::optional<Ipv4> parsed = ParseIpv4(text);
    rejected = !parsed;
    return parsed.value_or(0);
  };
  switch (button) {
    case ctl::kUpdateServer:
      address = read(state_.fields.serverIp);
      rejected = rejected || address == kBroadcast;
      frame = BuildSetServerAddress(address);
      break;
    case ctl::kUpdateGateway:
      address = read(state_.fields.gatewayIp);
      rejected = rejected || address == kBroadcast;
      frame = BuildSetGatewayAddress(address);
      break;
    case ctl::kUpdateBroadcast:
      address = read(state_.fields.broadcastIp);
      rejected = rejected || address == 0;
      frame = BuildSetBroadcast(address);
      break;
    default:
      address = read(state_.fields.netmask);
      rejected = rejected || address == 0;
      frame = BuildSetNetmask(state_.deviceMac, address);
      break;
  }
  if (rejected) {
    ShowMessage("Invalid Address.");
    return;
  }
  const std::optional<Ipv4> node = TargetToChange();
  if (!node) return;
  SendJobFrame(frame, *node);
}

}  // namespace varnok
