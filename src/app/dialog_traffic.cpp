// Sending through the one endpoint and dispatching what arrives.
#include <algorithm>

#include "app/control_ids.h"
#include "app/settings_dialog.h"
#include "app/window_description.h"
#include "artnet/artnet_frames.h"
#include "common/text_format.h"
#include "jobproto/job_frame.h"
#include "net/datagram.h"
#include "net/node_address.h"

namespace varnok {
namespace {

constexpr std::size_t kDumpBytes = 120;
constexpr std::size_t kMaxWaitingDatagrams = 4096;

}  // namespace

std::uint16_t SettingsDialog::JobPort() const {
  return state_.tmpPortMode ? state_.anPort : ports_.nodePort;
}

// Only the target: the other fields may hold a reply's values not shown yet.
void SettingsDialog::TakeTarget() { state_.fields.targetIp = window_.Text(ctl::kBoardIp); }

// A text that is not an address names nobody; 0.0.0.0 and a multicast group
// name no node. They are refused. A typed broadcast, 255.255.255.255 or a
// local subnet's, is meant and kept.
std::optional<Ipv4> SettingsDialog::TargetToChange() {
  TakeTarget();
  const std::optional<Ipv4> address = ParseIpv4(state_.fields.targetIp);
  if (!address || (!IsUnicast(*address) && *address != kBroadcast)) {
    ShowMessage("Invalid IP");
    return std::nullopt;
  }
  return address;
}

// 0.0.0.0 is a node not yet given an address, which only Set Board's IP
// reaches, by its MAC.
std::optional<Ipv4> SettingsDialog::TargetToRead() {
  TakeTarget();
  const std::optional<Ipv4> address = ParseIpv4(state_.fields.targetIp);
  if (!address || *address == 0) return std::nullopt;
  return address;
}

std::optional<Ipv4> SettingsDialog::TargetNode() {
  TakeTarget();
  const std::optional<Ipv4> address = ParseIpv4(state_.fields.targetIp);
  if (!address || !NamesOneNode(*address, transport_.LocalInterfaces())) return std::nullopt;
  return address;
}

bool SettingsDialog::FromTarget(Ipv4 sender) const {
  const std::optional<Ipv4> target = UnicastFromText(state_.fields.targetIp);
  return target && sender == *target;
}

bool SettingsDialog::FromArtNetPeer(Ipv4 sender) const {
  return artNetPeer_ && sender == *artNetPeer_;
}

void SettingsDialog::NoteArtNetPeer(Ipv4 node) {
  artNetPeer_.reset();
  if (IsUnicast(node)) artNetPeer_ = node;
}

void SettingsDialog::ClearStatusAndDump() {
  window_.SetText(ctl::kStatusLine, "");
  window_.SetText(ctl::kDumpLine, "");
}

void SettingsDialog::SendJobFrame(const Bytes& frame, Ipv4 node) {
  SendJobFrameTo(frame, node, JobPort());
}

void SettingsDialog::SendJobFrameTo(const Bytes& frame, Ipv4 address, std::uint16_t port) {
  // What the lines show afterwards belongs to answers to this command.
  ClearStatusAndDump();
  Transmit(frame, address, port);
}

void SettingsDialog::SendArtNet(const Bytes& datagram, Ipv4 node) {
  Transmit(datagram, node, state_.anPort);
}

void SettingsDialog::Transmit(ByteView datagram, Ipv4 address, std::uint16_t port) {
  state_.lastSend = Endpoint{address, port};
  transport_.Send(datagram, address, port);
}

void SettingsDialog::OnDatagram(const Datagram& datagram) {
  if (handlingDatagram_) {
    if (waitingDatagrams_.size() < kMaxWaitingDatagrams) waitingDatagrams_.push_back(datagram);
    return;
  }
  handlingDatagram_ = true;
  Dispatch(datagram);
  RunWaitingDatagrams();
}

void SettingsDialog::OnReceiveError(int errorNumber) {
  handlingDatagram_ = true;
  ShowMessage(Format("Errore %d", errorNumber));
  RunWaitingDatagrams();
}

void SettingsDialog::RunWaitingDatagrams() {
  while (!waitingDatagrams_.empty()) {
    const Datagram next = std::move(waitingDatagrams_.front());
    waitingDatagrams_.pop_front();
    Dispatch(next);
  }
  handlingDatagram_ = false;
}

void SettingsDialog::Dispatch(const Datagram& datagram) {
  if (closed_) return;
  const ByteView bytes(datagram.bytes.data(), std::min(datagram.bytes.size(), kMaxDatagram));
  if (IsArtNet(bytes)) {
    DispatchArtNet(bytes, datagram.senderAddress);
  } else {
    DispatchJobFrame(bytes, datagram);
  }
  const std::size_t shown = std::min(bytes.size(), kDumpBytes);
  window_.SetText(ctl::kDumpLine, HexDump(bytes.data(), shown));
}

// What another host says is only shown in the dump line.
void SettingsDialog::DispatchArtNet(ByteView bytes, Ipv4 sender) {
  const auto opCode = ArtNetOpCode(bytes);
  if (!opCode || !FromArtNetPeer(sender)) return;
  switch (*opCode) {
    case artnet::kOpPollReply:
      HandleArtPollReply(bytes);
      break;
    case artnet::kOpTodData:
      HandleArtTodData(bytes);
      break;
    case artnet::kOpIpProgReply:
      HandleArtIpProgReply(bytes);
      break;
    case artnet::kOpRdm:
      HandleArtRdm(bytes);
      break;
    default:
      break;
  }
}

// Under three bytes there is no job code: only the dump is shown.
bool SettingsDialog::ShowJobStatus(ByteView bytes) {
  const auto status = JobStatusLine(bytes);
  if (!status) return false;
  window_.SetText(ctl::kStatusLine, *status);
  return true;
}

void SettingsDialog::DispatchJobFrame(ByteView bytes, const Datagram& datagram) {
  if (!ShowJobStatus(bytes)) return;
  const Ipv4 sender = datagram.senderAddress;
  switch (bytes[2]) {
    case job::kDiscoverReply:
      HandleDiscoverReply(bytes, datagram.arrival.value_or(clock_.Monotonic()));
      break;
    case job::kSettingsReply:
      HandleSettingsReply(bytes, sender);
      break;
    case job::kDmxReply:
      HandleDmxReply(bytes, sender);
      break;
    // The upload hears only its own node; other hosts' frames are just shown.
    case job::kBootReply:
      if (upload_ && FromUploadNode(sender)) upload_->HandleBootReply(bytes);
      break;
    case job::kStatusError:
      if (upload_ && FromUploadNode(sender)) upload_->HandleUploadError();
      break;
    default:
      break;
  }
}

}  // namespace varnok
