/*
 * Runs the work a rig window asks for: refresh, firmware upgrade, backup, restore and Art-Net
 * changes. Apart from the backup, which is written in one call, a job starts only when no other is
 * running and holds work_ until its end puts it back to kNone. Replies come in through Claim to
 * the engine or through the Art-Net link; results go out to the table model and the status text. A
 * refresh has to come first, since its rows and inventory_ are what the other jobs pick nodes from
 * and check addresses against.
 */
#include "ui/rig_controller.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

#include "app/udp_transport.h"
#include "common/display_text.h"
#include "common/text_format.h"
#include "net/network_interfaces.h"
#include "rig/zoridu/backup_job.h"
#include "rig/zoridu/node_json.h"
#include "rig/zoridu/reply_kind.h"
#include "rig/zoridu/upgrade_job.h"
#include "ui/rdm_devices_dialog.h"
#include "ui/rig_table_model.h"

namespace varnok {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

rig::ReadOptions RigReadOptions(const PortConfig& ports) {
  return rig::ReadOptions{ports.nodePort, true};
}

}  // namespace

RigController::RigController(UdpTransport& transport, PortConfig ports, RigTableModel& model,
                             std::function<void(const Mac&, Ipv4)> openInMainWindow)
    : transport_(transport),
      ports_(ports),
      model_(model),
      openInMainWindow_(std::move(openInMainWindow)),
      port_(transport),
      engine_(port_, clock_, rig::EngineOptions{}),
      link_(ports.artNetLocalPort) {
  link_.driver().Drive([this] { return engine_.NextWake(); }, [this] { engine_.OnTimers(); });
  engine_.SetListener(
      [this](const rig::DatagramView& datagram) { return OnDiscoveryDatagram(datagram); });
  link_.unclaimed = [this](const Datagram& datagram) {
    if (refresh_) refresh_->OnArtNetDatagram(datagram);
  };
  // The link is also handed to the RDM dialog, so idle can come without a change running;
  // EndArtNetChangeIfDone checks for that.
  link_.idle = [this] { EndArtNetChangeIfDone(); };
}

// The transport must outlive this object, which holds it by reference; going away in the middle of
// a job must not leave its receiver unpaced.
RigController::~RigController() { transport_.SetReceiverPaced(true); }

// Returns whether the rig took the datagram; false leaves it to the main window. Pump runs in both
// cases.
bool RigController::Claim(const Datagram& datagram) {
  const bool taken = engine_.Deliver(
      rig::DatagramView{datagram.bytes, datagram.senderAddress, datagram.senderPort});
  Pump();
  return taken;
}

// What no request of the rig claims: discovery replies while a refresh
// takes them, everything else back to the main window. (Those after its end
// go there too: the main window drops discovery replies it did not ask for.)
bool RigController::OnDiscoveryDatagram(const rig::DatagramView& datagram) {
  return refresh_ && refresh_->OnDiscoveryDatagram(datagram);
}

void RigController::Pump() { link_.driver().Pump(); }

// Switches the work and the receiver's pace together. busyChanged comes last, so a listener that
// asks Running sees the new state.
void RigController::SetWork(Work work) {
  work_ = work;
  // A thousand nodes answering must not wait out the receiver's pause each.
  transport_.SetReceiverPaced(work == Work::kNone);
  if (busyChanged) busyChanged();
}

void RigController::Status(const QString& text) {
  if (status) status(text);
}

// Both jobs stay in memory after their work ends, so work_ decides whether they are asked at all.
RunningWork RigController::Running() const {
  RunningWork work;
  if (work_ == Work::kUpgrade && upgradeJob_) {
    // A node waiting for its turn is still running its own program.
    for (const rig::UploadFleet::Slot& slot : upgradeJob_->fleet().Nodes()) {
      if (slot.upload && !slot.upload->Finished()) work.upgrading.push_back(slot.name);
    }
  }
  if (work_ == Work::kRestore && restoreJob_) work.restoring = restoreJob_->Running();
  return work;
}

void RigController::Refresh() {
  if (Busy()) return;
  model_.BeginRefresh();
  rig::RefreshJob::Callbacks callbacks;
  callbacks.read = [this](const rig::NodeRecord& record) {
    model_.Seen(record, QDateTime::currentDateTime());
  };
  callbacks.progress = [this](int found, int read) {
    Status(QStringLiteral("Refreshing: %1 nodes answered, %2 read").arg(found).arg(read));
  };
  callbacks.ended = [this] { EndRefresh(); };
  rig::RefreshSettings settings;
  settings.read = RigReadOptions(ports_);
  settings.artNetNodePort = ports_.nodePort;
  settings.interfaceName = transport_.ChosenInterface();
  settings.ownAddresses = ReadOwnAddresses();
  // Null when the Art-Net port cannot be opened: the refresh still starts, and EndRefresh adds the
  // stored reason to its status text.
  rig::DatagramPort* artNetPort = ArtNetPortForRefresh();
  refresh_ = std::make_unique<rig::RefreshJob>(engine_, artNetPort, std::move(settings),
                                               std::move(callbacks));
  // Set before Start, so that a job ending during Start or Pump leaves kNone behind; set
  // afterwards, the window would stay busy.
  SetWork(Work::kRefresh);
  Status(QStringLiteral("Refreshing…"));
  refresh_->Start();
  Pump();
}

// Opened at the first refresh, so a window that never looks for Art-Net
// nodes never holds the Art-Net port; tried again at each refresh after a
// failure (the other program may have let it go).
rig::DatagramPort* RigController::ArtNetPortForRefresh() {
  if (!link_.Open()) {
    standardError_ = link_.Error();
    return nullptr;
  }
  standardError_.clear();
  return &link_.port();
}

// Every device the refresh found has a row: our nodes read have theirs
// already; the inventory's others (a second MAC on an address, the Art-Net
// nodes) get theirs now. Our own nodes answer ArtPoll too: the inventory
// knows them as ours, so they get no second row.
void RigController::EndRefresh() {
  const rig::RefreshResult& found = refresh_->result();
  // Kept beyond the job: PlanRestore and CheckArtNet check against it until the next refresh ends,
  // and an Art-Net change that moves a node updates it.
  inventory_ = found.inventory;
  const int artNet = model_.ShowDevices(inventory_, found.artNet, QDateTime::currentDateTime());
  model_.EndRefresh(inventory_);
  const rig::DiscoveryResult& result = found.ours;
  int unanswered = 0;
  // Counts nodes, not requests: a node with three unanswered requests adds 1.
  for (const rig::NodeRecord& node : result.nodes) unanswered += node.unanswered.empty() ? 0 : 1;
  QString text = QStringLiteral("%1 nodes answered").arg(result.nodes.size());
  if (artNet > 0) text += QStringLiteral(", %1 other Art-Net nodes").arg(artNet);
  if (unanswered > 0) text += QStringLiteral(", %1 did not answer every request").arg(unanswered);
  for (const std::string& clash : inventory_.ClashLines()) text += QStringLiteral("; ") + Q(clash);
  if (!standardError_.isEmpty()) text += QStringLiteral("; ") + standardError_;
  for (const std::string& refusal : found.artNetRefusals) text += QStringLiteral("; ") + Q(refusal);
  SetWork(Work::kNone);
  Status(text);
}

void RigController::Cancel() {
  switch (work_) {
    case Work::kRefresh:
      // No more requests; the nodes being read finish.
      refresh_->Stop();
      break;
    case Work::kUpgrade:
      // The first lets the blocks in flight finish, a second stops at once.
      ++cancels_;
      // A third or later Cancel still sends 2; Upgrade sets the count back to 0.
      upgradeJob_->fleet().Interrupt(cancels_ > 1 ? 2 : 1);
      Pump();
      // An interrupted fleet may be done already, with no later event to notice it.
      EndUpgradeIfDone();
      break;
    case Work::kRestore:
    case Work::kArtNetChange:
    case Work::kNone:
      break;  // a restore's or a change's exchanges are short; they run to their end
  }
}

// BackUp and PlanRestore both choose their nodes here, so they leave out the same ones. The order
// of rows is kept, and the result may be empty.
std::vector<int> RigController::UsableRows(const std::vector<int>& rows) const {
  std::vector<int> usable;
  for (const int row : rows) {
    const RigRow& entry = model_.Row(row);
    if (entry.artNet || entry.activity == RigActivity::kNotAnswering || entry.InDoubt()) continue;
    if (!entry.record.Answered()) continue;
    usable.push_back(row);
  }
  return usable;
}

void RigController::Upgrade(const std::vector<int>& rows, const std::string& imageFile) {
  if (Busy() || rows.empty()) return;
  std::vector<int> ours;
  for (const int row : rows) {
    if (!model_.Row(row).artNet) ours.push_back(row);
  }
  const std::size_t leftOut = rows.size() - ours.size();
  if (ours.empty()) {
    Status(QStringLiteral("Nothing to upgrade: firmware upgrades are for Zoridu nodes only."));
    return;
  }
  std::string why;
  // Loaded before anything is changed: a file that cannot be used leaves the earlier job and the
  // rows' results as they were.
  std::unique_ptr<FirmwareImage> image = rig::LoadUpgradeImage(imageFile, &why);
  if (!image) {
    Status(Q(imageFile + ": " + why));
    return;
  }
  // Destroys the old job before the new one is built; assignment alone would have both alive on
  // the same engine and port for a moment.
  upgradeJob_.reset();
  upgradeJob_ = std::make_unique<rig::UpgradeJob>(
      engine_, port_, std::move(image),
      rig::UpgradeSettings{ports_.nodePort, kUpgradeJobs, kUploadDeadline},
      static_cast<rig::FleetObserver&>(*this));
  rig::UploadFleet& fleet = upgradeJob_->fleet();
  upgradeRows_.clear();
  cancels_ = 0;
  for (const int row : ours) {
    const RigRow& entry = model_.Row(row);
    // Two nodes on one address (or one MAC) cannot be told apart: a frame
    // meant for one would reach the other.
    if (entry.InDoubt()) {
      model_.SetResult(row, QStringLiteral("not flashed: duplicate address"));
      continue;
    }
    const std::string name =
        rig::MacText(entry.record.mac) + " " + FormatIpv4(entry.record.address);
    // The name is the key by which Step, Ended and EndUpgradeIfDone find the row again, so it must
    // be the one given to fleet.Add. MAC and address together keep names apart.
    upgradeRows_[name] = row;
    model_.SetResult(row, QString());
    fleet.Add(name, entry.record.address);
  }
  // The nodes were all duplicates: each row says so already, and work_ stays kNone.
  if (upgradeRows_.empty()) return;
  SetWork(Work::kUpgrade);
  QString text = QStringLiteral("Upgrading %1 node(s)…").arg(upgradeRows_.size());
  if (leftOut > 0) {
    text += QStringLiteral(" (%1 Art-Net node(s) left out: upgrades are for Zoridu nodes only)")
                .arg(leftOut);
  }
  Status(text);
  fleet.Start();
  Pump();
  // Covers a fleet that is done already by now. If Ended got there first, work_ is kNone and this
  // does nothing.
  EndUpgradeIfDone();
}

// Shows the progress of a running upload; a finished one is left to Ended, whose activity must not
// be overwritten with kUpdating.
void RigController::Step(const std::string& name, const rig::NodeUpload& upload) {
  const auto found = upgradeRows_.find(name);
  if (found == upgradeRows_.end() || upload.Finished()) return;
  model_.SetActivity(found->second, RigActivity::kUpdating);
  // At least 1, so a total of 0 does not divide by zero. The product below is taken in 64 bits, as
  // 30,000,000 bytes times 100 would overflow 32. 50,000 of 200,000 bytes give 25.
  const std::int32_t total = std::max<std::int32_t>(1, upload.BytesTotal());
  model_.SetPercent(found->second,
                    static_cast<int>(std::int64_t(upload.BytesDone()) * 100 / total));
}

void RigController::Ended(const std::string& name, const rig::NodeUpload& upload) {
  const auto found = upgradeRows_.find(name);
  if (found == upgradeRows_.end()) return;
  const rig::NodeUpgrade node = rig::UpgradeOf(name, upload.address(), &upload);
  model_.SetResult(found->second, QString::fromLatin1(rig::ResultName(node.result)));
  // EndUpgradeIfDone reads this activity back to list the nodes left in their bootloader, so it is
  // set before that call.
  model_.SetActivity(found->second,
                     node.InBootloader() ? RigActivity::kInBootloader : RigActivity::kOnline);
  EndUpgradeIfDone();
}

void RigController::Stopping() {
  Status(QStringLiteral("Stopping after the blocks in flight… (Cancel again to stop at once)"));
}

// Called from Upgrade, Cancel and Ended, since the fleet may turn out to be done in each of them;
// the work_ test lets only the first call after that close the upgrade.
void RigController::EndUpgradeIfDone() {
  if (work_ != Work::kUpgrade || !upgradeJob_->fleet().Done()) return;
  upgradeJob_->fleet().Finish();
  QStringList leftInBootloader;
  for (const rig::NodeUpgrade& node : upgradeJob_->Results()) {
    const auto row = upgradeRows_.find(node.name);
    if (row == upgradeRows_.end()) continue;
    // Ended wrote the result of the nodes that ran; those never started, after a Cancel for
    // example, get theirs here.
    if (!node.started) {
      model_.SetResult(row->second, QString::fromLatin1(rig::ResultName(node.result)));
    }
    if (model_.Row(row->second).activity == RigActivity::kInBootloader) {
      leftInBootloader << Q(node.name);
    }
  }
  QStringList parts;
  for (const auto& [result, count] : upgradeJob_->Counts())
    parts << QStringLiteral("%1 %2").arg(count).arg(Q(result));
  QString text = QStringLiteral("Upgrade: ") + parts.join(QStringLiteral(", "));
  if (!leftInBootloader.isEmpty()) {
    text += QStringLiteral(". Left in their bootloader: ") +
            leftInBootloader.join(QStringLiteral(", "));
  }
  SetWork(Work::kNone);
  Status(text);
}

// Writes the chosen rows, or the whole table when rows is empty. On false, *error holds the reason
// and the status text is unchanged.
bool RigController::BackUp(const std::vector<int>& rows, const std::string& file, QString* error) {
  std::vector<int> chosen = rows;
  if (chosen.empty()) {
    for (int row = 0; row < model_.rowCount(); ++row) chosen.push_back(row);
  }
  const std::vector<int> usable = UsableRows(chosen);
  std::vector<const rig::NodeRecord*> records;
  records.reserve(usable.size());
  // These point into the model's own rows, so the model must not change while they are in use
  // below.
  for (const int row : usable) records.push_back(&model_.Row(row).record);
  rig::BackupJob job(file, rig::BackupScope::kChosenNodes);
  const rig::BackupResult written = job.Write(rig::BackupNodesOf(records), rig::UtcTimeText());
  if (written.outcome == rig::BackupOutcome::kNoNode) {
    *error = QStringLiteral("No node to back up: none of them answered the last refresh.");
    return false;
  }
  if (written.outcome != rig::BackupOutcome::kWritten) {
    *error = Q(file + ": " + written.error);
    return false;
  }
  QString text = QStringLiteral("%1 nodes written to %2").arg(written.written).arg(Q(file));
  if (usable.size() < chosen.size()) {
    text += QStringLiteral(
                "; %1 left out (other Art-Net node, not answering, duplicate address or unread)")
                .arg(chosen.size() - usable.size());
  }
  Status(text);
  return true;
}

// Compares the backup with the last refresh and lists what would change; nothing is sent until
// ApplyRestore, which runs the restoreJob_ built here. When the file cannot be loaded, *plan stays
// as it was.
bool RigController::PlanRestore(const std::string& file, std::vector<RestorePlanEntry>* plan,
                                QString* error) {
  std::string reason;
  const auto entries = rig::LoadBackupFile(file, &reason);
  if (!entries) {
    *error = Q(reason);
    return false;
  }
  std::vector<int> all;
  for (int row = 0; row < model_.rowCount(); ++row) all.push_back(row);
  std::vector<const rig::NodeRecord*> found;
  for (const int row : UsableRows(all)) found.push_back(&model_.Row(row).record);
  std::vector<const rig::BackupEntry*> wanted;
  for (const rig::BackupEntry& entry : *entries) wanted.push_back(&entry);
  // Every device of the last refresh holds its address, whatever its kind.
  restoreJob_ = std::make_unique<rig::RestoreJob>(wanted, found, inventory_, ReadOwnAddresses());
  plan->clear();
  for (const rig::NodeRestore& restore : restoreJob_->plan().nodes) {
    RestorePlanEntry& entry = plan->emplace_back();
    entry.node = Q(rig::RestoreJob::NodeName(restore));
    if (!restore.refusal.empty()) entry.problem = Q(restore.refusal + "; nothing is sent to it");
    for (const rig::SettingDifference& d : restore.differences) {
      entry.differences.push_back(Q(Format("%s: %s \u2192 %s", rig::SettingName(d.setting),
                                           d.now.c_str(), d.wanted.c_str())));
    }
  }
  for (const std::string& missing : restoreJob_->plan().missing) {
    RestorePlanEntry& entry = plan->emplace_back();
    // Splits "name: reason" at the first colon followed by a space, so colons inside a MAC do not
    // count. Without one, the whole text serves as both node and problem.
    const std::size_t colon = missing.find(": ");
    entry.node = Q(missing.substr(0, colon));
    entry.problem = Q(colon == std::string::npos ? missing : missing.substr(colon + 2));
  }
  return true;
}

void RigController::ApplyRestore() {
  if (Busy() || !restoreJob_) return;
  const int changing = restoreJob_->WithDifferences();
  if (changing == 0) {
    Status(QStringLiteral("Restore: nothing to change."));
    return;
  }
  SetWork(Work::kRestore);
  Status(QStringLiteral("Restoring %1 node(s)…").arg(changing));
  for (const rig::NodeRestore& restore : restoreJob_->plan().nodes) {
    if (restore.differences.empty()) continue;
    const int row = model_.FindRow(restore.entry.mac, restore.found.address);
    if (row >= 0) model_.SetResult(row, QStringLiteral("restoring…"));
  }
  rig::RestoreJob::Callbacks callbacks;
  callbacks.ended = [this](const rig::NodeRestore& restore) {
    const std::vector<std::string> problems = rig::RestoreProblems(restore);
    QStringList lines;
    for (const std::string& problem : problems) lines << Q(problem);
    // Looked up again rather than captured, as this runs later, when the row found above may no
    // longer be the node's.
    const int row = model_.FindRow(restore.entry.mac, restore.found.address);
    if (row >= 0) {
      model_.SetResult(row, problems.empty()
                                ? QStringLiteral("restored and verified")
                                : QStringLiteral("failed: ") + lines.join(QStringLiteral("; ")));
    }
  };
  callbacks.done = [this] {
    SetWork(Work::kNone);
    Status(QStringLiteral("Restore done; Refresh shows the nodes as they are now."));
  };
  restoreJob_->Start(engine_, RigReadOptions(ports_), callbacks);
  Pump();
}

void RigController::OpenInMainWindow(int row) {
  if (row < 0 || row >= model_.rowCount() || model_.Row(row).artNet) return;
  if (openInMainWindow_)
    openInMainWindow_(model_.Row(row).record.mac, model_.Row(row).record.address);
}

// Gives the reason a change is refused, or nullopt when it may go ahead. It sends nothing itself,
// and ChangeArtNet runs it again before sending.
std::optional<std::string> RigController::CheckArtNet(int row,
                                                      const rig::ArtNetChanges& changes) const {
  if (row < 0 || row >= model_.rowCount() || !model_.Row(row).artNet) {
    return "not an Art-Net node of the rig";
  }
  const RigRow& entry = model_.Row(row);
  // Asked as varnok-cli asks it, so both refuse the same things in the same words.
  const rig::NamedDevice named = inventory_.ForUnicast(
      rig::NodeName{entry.record.address, std::nullopt}, rig::DeviceKind::kArtNet);
  if (named.device == nullptr) return named.refusal + "; nothing was sent";
  if (const auto why = rig::CheckArtNetChanges(*entry.artNet, changes, inventory_)) {
    return *why + "; nothing was sent";
  }
  return std::nullopt;
}

void RigController::ChangeArtNet(int row, const rig::ArtNetChanges& changes) {
  if (Busy() || changes.Empty()) return;
  if (const auto refusal = CheckArtNet(row, changes)) {
    Status(Q(*refusal));
    return;
  }
  // Opened only after the check, so a refused change does not open the Art-Net port.
  if (!link_.Open()) {
    model_.SetResult(row, link_.Error());
    Status(link_.Error());
    return;
  }
  // Remembered for EndArtNetChangeIfDone, which is called from the link's idle callback without a
  // row.
  changedRow_ = row;
  changer_ = std::make_unique<rig::ArtNetChanger>(link_.runner(), *model_.Row(row).artNet, changes,
                                                  ports_.nodePort, kArtNetTimeout);
  model_.SetResult(row, QStringLiteral("changing…"));
  // Set before Start: EndArtNetChangeIfDone ignores an idle link unless work_ is kArtNetChange, so
  // a change ending early would not be closed.
  SetWork(Work::kArtNetChange);
  Status(QStringLiteral("Changing %1…").arg(Q(FormatIpv4(model_.Row(row).record.address))));
  changer_->Start();
  link_.Pump();
}

// "ok" only when the node reported every asked value afterwards.
void RigController::EndArtNetChangeIfDone() {
  if (work_ != Work::kArtNetChange || !changer_ || !link_.runner().Idle()) return;
  QStringList failed;
  const std::vector<rig::FieldResult> results = changer_->Results();
  for (const rig::FieldResult& field : results) {
    if (field.ok) continue;
    // A field that was not sent has no reading to compare; its after holds the text to show
    // instead.
    if (!field.sent) {
      failed << QStringLiteral("%1: %2").arg(Q(field.field), Q(field.after));
      continue;
    }
    failed << QStringLiteral("%1: asked %2, node says %3")
                  .arg(Q(field.field), Q(DisplayTextFromLatin1(field.asked)),
                       Q(DisplayTextFromLatin1(field.after)));
  }
  const QString text = results.empty()    ? QStringLiteral("nothing changed")
                       : failed.isEmpty() ? QStringLiteral("ok")
                                          : failed.join(QStringLiteral("; "));
  // A move read back by its MAC at the new address is the same device there.
  const Ipv4 was = model_.Row(changedRow_).record.address;
  const rig::ArtNetNode& now = changer_->After();
  // The old address had to be read before UpdateArtNet puts the new one into the row; afterwards a
  // move could not be seen.
  if (now.address != was) inventory_.Moved(now.mac, was, now.address);
  model_.UpdateArtNet(changedRow_, now);
  model_.SetResult(changedRow_, text);
  // Dropped only after the last use of the node read above, which may live inside it.
  changer_.reset();
  SetWork(Work::kNone);
  Status(QStringLiteral("Change: ") + text);
}

// Opens the dialog without waiting for it to close; WA_DeleteOnClose frees it then. It works over
// link_, so this controller must outlive it.
void RigController::ShowRdmDevices(int row, QWidget* parent) {
  if (row < 0 || row >= model_.rowCount() || !model_.Row(row).artNet) return;
  if (!link_.Open()) {
    Status(link_.Error());
    return;
  }
  auto* dialog = new RdmDevicesDialog(link_, *model_.Row(row).artNet, ports_.nodePort, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

}  // namespace varnok
