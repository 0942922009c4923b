/*
 * Shows the RDM devices behind one Art-Net node in a table, with strips for the asked ports, and
 * sends changes of start address, label, personality and identify. All requests go through
 * survey_: List fills rows_ by way of ShowListing, TakeChange and TakePersonality write what a
 * device reads back into the same rows, and ShowPatch draws table and strips from them. survey_
 * stays null when there is nothing to ask, and every action then returns at once. Answers come in
 * callbacks, which first check that the dialog still exists and then find their row by port and
 * UID, because a listing may have replaced rows_ meanwhile.
 */
#include "ui/rdm_devices_dialog.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "artnet/rdm_packet.h"
#include "common/display_text.h"
#include "common/safe_file_writer.h"
#include "net/ipv4_text.h"
#include "rig/artnet/rdm_patch.h"
#include "rig/artnet/rdm_patch_file.h"
#include "rig/zoridu/node_json.h"
#include "ui/artnet_link.h"
#include "ui/rdm_patch_cells.h"
#include "ui/rdm_patch_restore_dialog.h"
#include "ui/rdm_patch_sequence_dialog.h"
#include "ui/rdm_patch_strips.h"
#include "ui/spoken_label.h"

namespace varnok {
namespace {

// Report keeps this many lines, so the outcomes of a few changes sent together stay readable.
constexpr int kStatusLinesShown = 3;
const QColor kOverlapBackground{255, 205, 205};
const QString kBackupFilter = QStringLiteral("RDM patch backups (*.json);;All files (*)");

// Reads the bytes as UTF-8. Texts that come from a node as Latin-1 go through
// DisplayTextFromLatin1 first.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// toUpper also turns the prefix into 0X, which the replace puts back: 0x4a becomes "0x004a", then
// "0X004A", then "0x004A".
QString Hex4(unsigned value) {
  return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0')).toUpper().replace("0X", "0x");
}

// A cell of a field: its value, or the problem that left it without one.
QTableWidgetItem* Cell(const QString& text, bool problem) {
  auto* item = new QTableWidgetItem(text);
  // The flags leave out ItemIsEditable: values change through the fields below the table and the
  // personality box, not in a cell.
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  if (problem) {
    item->setForeground(Qt::darkRed);
    item->setToolTip(QStringLiteral("no value: %1").arg(text));
  }
  return item;
}

// Joins the UIDs in the order given; an empty list gives an empty text.
QString UidList(const std::vector<Uid>& uids) {
  QStringList texts;
  for (const Uid& uid : uids) texts << Q(UidText(uid));
  return texts.join(QStringLiteral(", "));
}

// Why a row's range is marked: the devices it shares slots with, the end of
// the universe it runs past.
QString RangeProblem(const rig::PatchRange& range) {
  // Both problems can hold at once and are then joined. An empty result means the range is fine,
  // and ShowRow and TakePersonality test for just that.
  QStringList problems;
  if (!range.overlaps.empty()) {
    problems << QStringLiteral("shares slots with %1").arg(UidList(range.overlaps));
  }
  if (range.pastEnd) {
    problems << QStringLiteral("runs past slot %1 (to %2)").arg(rig::kDmxSlots).arg(range.last);
  }
  return problems.join(QStringLiteral("; "));
}

// Names the port as well as the UID, since rows are told apart by the pair of both.
QString DeviceName(const rig::RdmDeviceRow& device) {
  return QStringLiteral("%1 (port %2)").arg(Q(UidText(device.uid))).arg(device.port);
}

// Identify is the default because RunChange is given only start address, label and identify
// changes; TakePersonality words its own line.
QString FieldName(const rig::RdmChange& change) {
  switch (change.parameterId) {
    case rdm::kPidDmxStartAddress:
      return QStringLiteral("DMX start address");
    case rdm::kPidDeviceLabel:
      return QStringLiteral("Label");
    case rdm::kPidDmxPersonality:
      return QStringLiteral("Personality");
    default:
      return QStringLiteral("Identify");
  }
}

}  // namespace

RdmDevicesDialog::RdmDevicesDialog(ArtNetLink& link, const rig::ArtNetNode& node,
                                   std::uint16_t nodePort, QWidget* parent)
    : QDialog(parent), link_(link), node_(node), nodePort_(nodePort) {
  setWindowTitle(QStringLiteral("RDM Devices of %1").arg(Q(DisplayTextFromLatin1(node.shortName))));
  setAccessibleName(windowTitle());

  // kSoftware is the last column, so the count follows from it. The header texts below and the
  // cells array in ShowRow must keep the order of the column numbers.
  table_ = new QTableWidget(0, kSoftware + 1, this);
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("Port"), QStringLiteral("UID"), QStringLiteral("Manufacturer"),
       QStringLiteral("Model"), QStringLiteral("Model description"), QStringLiteral("Label"),
       QStringLiteral("DMX start address"), QStringLiteral("Personality"),
       QStringLiteral("Footprint"), QStringLiteral("Sensors"), QStringLiteral("Software")});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With one row at most selected, SelectedRow can take the first selected row as the only one.
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setAccessibleName(QStringLiteral("RDM devices"));

  refresh_ = new QPushButton(QStringLiteral("&Refresh"), this);
  refresh_->setAccessibleName(QStringLiteral("Refresh"));
  refresh_->setAccessibleDescription(QStringLiteral("Read every device again"));
  rediscover_ = new QPushButton(QStringLiteral("Re&discover"), this);
  rediscover_->setAccessibleName(QStringLiteral("Rediscover"));
  rediscover_->setAccessibleDescription(
      QStringLiteral("Have the node search its ports for devices again, then read them"));

  startAddress_ = new QSpinBox(this);
  // A DMX universe has slots 1 to 512, so the field cannot hold an address outside it.
  startAddress_->setRange(1, 512);
  startAddress_->setAccessibleName(QStringLiteral("DMX start address"));
  auto* startAddressLabel = new QLabel(QStringLiteral("DMX &start address:"), this);
  startAddressLabel->setBuddy(startAddress_);
  label_ = new QLineEdit(this);
  // The field counts characters and the device counts bytes. The two agree because Apply sends
  // Latin-1 only, one byte for each character.
  label_->setMaxLength(static_cast<int>(rdm::kMaxLabel));
  label_->setAccessibleName(QStringLiteral("Device label"));
  auto* labelLabel = new QLabel(QStringLiteral("&Label:"), this);
  labelLabel->setBuddy(label_);
  apply_ = new QPushButton(QStringLiteral("&Apply"), this);
  apply_->setDefault(true);  // Enter in the fields applies them
  apply_->setAccessibleName(QStringLiteral("Apply"));
  apply_->setAccessibleDescription(
      QStringLiteral("Send the changed DMX start address and label to the selected device"));
  identifyOn_ = new QPushButton(QStringLiteral("Identify &on"), this);
  identifyOn_->setAccessibleName(QStringLiteral("Identify on"));
  identifyOff_ = new QPushButton(QStringLiteral("Identify o&ff"), this);
  identifyOff_->setAccessibleName(QStringLiteral("Identify off"));

  sequence_ = new QPushButton(QStringLiteral("Address in &Sequence…"), this);
  sequence_->setAccessibleName(QStringLiteral("Address in Sequence"));
  sequence_->setAccessibleDescription(
      QStringLiteral("Give the devices of a port start addresses one after the other"));
  backUp_ = new QPushButton(QStringLiteral("&Back Up Patch…"), this);
  backUp_->setAccessibleName(QStringLiteral("Back Up Patch"));
  backUp_->setAccessibleDescription(QStringLiteral(
      "Read every device again and save its model, personality, start address and label"));
  restore_ = new QPushButton(QStringLiteral("Res&tore Patch…"), this);
  restore_->setAccessibleName(QStringLiteral("Restore Patch"));
  restore_->setAccessibleDescription(
      QStringLiteral("Compare the devices with a patch backup, then put them back as it says"));
  // The choosers are replaceable functions, see SetPathChoosers. An empty path means the user
  // cancelled, and the callers then do nothing.
  backUpTo_ = [](QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Back Up Patch"), QString(),
                                        kBackupFilter);
  };
  restoreFrom_ = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Restore Patch"), QString(),
                                        kBackupFilter);
  };

  // Made without a parent because setWidget hands it to the scroll area, which then owns it.
  strips_ = new RdmPatchStrips;
  auto* stripsArea = new QScrollArea(this);
  stripsArea->setWidget(strips_);
  stripsArea->setWidgetResizable(true);
  stripsArea->setMaximumHeight(160);
  stripsArea->setAccessibleName(QStringLiteral("Patch of each port"));

  status_ = NewSpokenLabel(QStringLiteral("Status"), this);
  // Status lines can be long, for example a backup that lists every missing value, so they wrap
  // rather than widen the window.
  status_->setWordWrap(true);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setAccessibleName(QStringLiteral("Close"));

  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(refresh_);
  listButtons->addWidget(rediscover_);
  listButtons->addStretch();
  listButtons->addWidget(sequence_);
  listButtons->addWidget(backUp_);
  listButtons->addWidget(restore_);
  auto* device = new QHBoxLayout;
  device->addWidget(startAddressLabel);
  device->addWidget(startAddress_);
  device->addWidget(labelLabel);
  device->addWidget(label_, 1);
  device->addWidget(apply_);
  device->addWidget(identifyOn_);
  device->addWidget(identifyOff_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status_, 1);
  bottom->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(listButtons);
  layout->addWidget(table_, 1);
  layout->addWidget(stripsArea);
  layout->addLayout(device);
  layout->addLayout(bottom);
  resize(1200, 600);

  connect(refresh_, &QPushButton::clicked, this, [this] { List(false); });
  connect(rediscover_, &QPushButton::clicked, this, [this] { List(true); });
  connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  connect(identifyOn_, &QPushButton::clicked, this, [this] { Identify(true); });
  connect(identifyOff_, &QPushButton::clicked, this, [this] { Identify(false); });
  connect(sequence_, &QPushButton::clicked, this, [this] { AddressInSequence(); });
  connect(backUp_, &QPushButton::clicked, this, [this] { BackUpPatch(); });
  connect(restore_, &QPushButton::clicked, this, [this] { RestorePatch(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // Selecting another row refills the fields and enables or disables the buttons that need a
  // device.
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { ShowSelected(); });

  // Sorts the ports into those that will be asked and those that will not. The latter carry their
  // reason in notAsked, which is empty for a port that is asked.
  std::string error;
  auto ports = rig::RdmPortsOf(node_, std::nullopt, &error);
  const bool anyAsked =
      ports && std::any_of(ports->begin(), ports->end(),
                           [](const rig::RdmPort& p) { return p.notAsked.empty(); });
  if (ports) {
    for (const rig::RdmPort& port : *ports) {
      if (!port.notAsked.empty()) {
        // Each part starts with "; " so that the whole text can be appended as it stands, both to
        // the summary of a listing and to the line for a node where no port passes RDM.
        notAsked_ +=
            QStringLiteral("; port %1: not asked: %2").arg(port.number).arg(Q(port.notAsked));
      } else {
        // The strips are drawn for these ports, so a port that was asked is passed to them even
        // when no device was found on it.
        askedPorts_.emplace_back(port.number, port.portAddress);
      }
    }
  }
  // The first reason that applies is reported, and the link is opened only for a node that
  // supports RDM. In each branch but the last survey_ stays null, which keeps the buttons for
  // devices disabled.
  if (!node_.RdmCapable()) {
    Report(QStringLiteral(
        "The node does not support RDM (its ArtPollReply says so): nothing was asked."));
  } else if (!link_.Open()) {
    Report(link_.Error());
  } else if (!ports || ports->empty()) {
    Report(QStringLiteral("The node has no output port: RDM devices are behind outputs."));
  } else if (!anyAsked) {
    Report(QStringLiteral("No port passes RDM") + notAsked_);
  } else {
    // Shared, because the sequence and restore dialogs are handed it too and a personality job
    // needs it until its callback has run.
    survey_ = std::make_shared<rig::RdmSurvey>(link_.runner(), node_.address, nodePort_, *ports);
    List(false);
  }
  // List has already done this in the last branch; the branches that only report depend on this
  // call.
  EnableControls();
}

// Requests still queued keep their own state alive; their callbacks check
// that the dialog still exists.
RdmDevicesDialog::~RdmDevicesDialog() = default;

QString RdmDevicesDialog::Status() const { return status_->text(); }

// Covers the listing, changes sent from this window that have no answer yet, and work in the
// sequence and restore dialogs while they exist.
bool RdmDevicesDialog::Busy() const {
  return listing_ || changesRunning_ > 0 || (sequenceDialog_ && sequenceDialog_->Busy()) ||
         (restoreDialog_ && restoreDialog_->Busy());
}

// Gives nullptr for a row without a box: a broadcast row, or a device with fewer than two
// personalities to choose from.
QComboBox* RdmDevicesDialog::personalityBox(int row) const {
  return qobject_cast<QComboBox*>(table_->cellWidget(row, kPersonality));
}

// Replaces the two file dialogs. A chooser gets this window as parent and returns the path, or an
// empty string for cancel.
void RdmDevicesDialog::SetPathChoosers(PathChooser backUpTo, PathChooser restoreFrom) {
  backUpTo_ = std::move(backUpTo);
  restoreFrom_ = std::move(restoreFrom);
}

// Starts one listing at a time: a call while one runs is ignored, its then included. The then
// function runs once, at the end of ShowListing, when rows_ and the table already hold the new
// devices. With flush the node is to search its ports again, without it the devices are only read.
void RdmDevicesDialog::List(bool flush, std::function<void()> then) {
  if (!survey_ || listing_) return;
  listing_ = true;
  // Kept in a member because the callback below carries only the guarded pointer to the dialog.
  afterListing_ = std::move(then);
  Report(flush ? QStringLiteral("Rediscovering the devices…")
               : QStringLiteral("Reading the devices…"));
  EnableControls();
  // The answer can arrive after the window is gone; the QPointer is null by then and the listing
  // is dropped.
  QPointer<RdmDevicesDialog> self(this);
  survey_->List(
      flush, [](int) {},
      [self](rig::RdmSurvey::Listing listing) {
        if (self) self->ShowListing(std::move(listing));
      });
  link_.Pump();
}

void RdmDevicesDialog::ShowListing(rig::RdmSurvey::Listing listing) {
  listing_ = false;
  // Must be read before rows_ is replaced, since the row number means something only in the old
  // list. Port and UID are what find the same device in the new one.
  const int selected = SelectedRow();
  std::optional<std::pair<int, Uid>> keep;
  if (selected >= 0) keep = std::make_pair(rows_[selected].port, rows_[selected].uid);

  rows_ = std::move(listing.devices);
  // Kept for WriteBackup, which refuses a backup while any of these ports is missing. Idle ports
  // without a table are only named in the summary and do not stop a backup.
  portsWithoutTable_ = listing.portsWithoutTable;
  // Sorted by port, then UID, so that a device keeps its place from one listing to the next
  // whatever order the answers came in.
  std::sort(rows_.begin(), rows_.end(), [](const auto& a, const auto& b) {
    return std::tie(a.port, a.uid) < std::tie(b.port, b.uid);
  });
  // Comes after rows_ is replaced and before ShowPatch: ShowRow needs its table row to exist.
  // Removing a selected row can raise a selection change here, which SelectedRow survives because
  // it checks the row against the new rows_.
  table_->setRowCount(static_cast<int>(rows_.size()));
  ShowPatch();
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
    if (keep && rows_[row].port == keep->first && rows_[row].uid == keep->second) {
      table_->selectRow(row);
    }
  }

  // Broadcast rows are shown in the table but not counted: three rows with one of them broadcast
  // give "2 devices".
  const auto devices = std::count_if(rows_.begin(), rows_.end(),
                                     [](const rig::RdmDeviceRow& d) { return !d.broadcast; });
  QString summary =
      devices == 1 ? QStringLiteral("1 device") : QStringLiteral("%1 devices").arg(devices);
  for (const int port : listing.portsWithoutTable) {
    summary += QStringLiteral("; port %1: no complete table of devices in time").arg(port);
  }
  for (const int port : listing.idlePortsWithoutTable) {
    summary += QStringLiteral("; port %1 outputs no data and sent no table").arg(port);
  }
  summary += notAsked_;
  // Said only when no port is missing its table, as the text for such a port already explains the
  // gap.
  if (!listing.AllAnswered() && listing.portsWithoutTable.empty()) {
    summary += QStringLiteral("; some fields did not answer");
  }
  Report(summary);
  EnableControls();
  // Called directly because selecting a row that is already selected raises no signal, and the
  // fields would keep the values from before the listing.
  ShowSelected();
  // The member is emptied before the function runs, so that the function may itself start a
  // listing with a new follow-up without having it cleared afterwards.
  if (afterListing_) std::exchange(afterListing_, nullptr)();
}

// Draws everything from rows_. All rows are made again even after one change, because a moved
// range can add or remove an overlap mark on other devices of the port.
void RdmDevicesDialog::ShowPatch() {
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row) ShowRow(row);
  strips_->Show(askedPorts_, rows_);
}

// Fills one table row from rows_. The table must already have that many rows.
void RdmDevicesDialog::ShowRow(int row) {
  const rig::RdmDeviceRow& d = rows_[row];
  if (d.broadcast) {
    // Shown for what it is, and never a target: no cell of it can be chosen.
    const QString cells[] = {QString::number(d.port), Q(UidText(d.uid)),   Hex4(d.Manufacturer()),
                             Q(d.infoError),          QStringLiteral("-"), QStringLiteral("-"),
                             QStringLiteral("-"),     QStringLiteral("-"), QStringLiteral("-"),
                             QStringLiteral("-"),     QStringLiteral("-")};
    // Table rows are reused between listings, so a box from a device that stood here before must
    // go.
    table_->removeCellWidget(row, kPersonality);
    for (int column = kPort; column <= kSoftware; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      // Without flags the cell can be neither selected nor enabled. SelectedRow rejects broadcast
      // rows as well.
      item->setFlags(Qt::NoItemFlags);
      item->setToolTip(Q(d.infoError));
      table_->setItem(row, column, item);
    }
    return;
  }
  table_->setItem(row, kPort, Cell(QString::number(d.port), false));
  table_->setItem(row, kUid, Cell(Q(UidText(d.uid)), false));
  auto* manufacturer = Cell(Hex4(d.Manufacturer()), false);
  if (d.details.manufacturerLabel) manufacturer->setToolTip(Q(*d.details.manufacturerLabel));
  table_->setItem(row, kManufacturer, manufacturer);
  // Model, footprint and personality all come from the one device info reading, so when it fails
  // all three cells are marked.
  table_->setItem(row, kModel,
                  d.info ? Cell(Hex4(d.info->modelId), false) : Cell(Q(d.infoError), true));
  table_->setItem(row, kModelDescription, Cell(ModelDescriptionText(d), false));
  table_->setItem(row, kLabel, Cell(Q(d.label.text), !d.label.ok));
  // Empty when the reading holds no start address; the cell then shows the text of the reading as
  // its problem.
  const auto address = rig::StartAddressOf(d.startAddress);
  auto* startAddress =
      address ? Cell(QString::number(*address), false) : Cell(Q(d.startAddress.text), true);
  auto* footprint =
      d.info ? Cell(QString::number(d.info->footprint), false) : Cell(Q(d.infoError), true);
  // A range that shares slots or runs past the last one is marked in both cells.
  const rig::PortPatch patch = rig::PatchOf(rig::PatchDevicesOf(rows_, d.port));
  if (const rig::PatchRange* range = patch.RangeOf(d.uid)) {
    const QString problem = RangeProblem(*range);
    if (!problem.isEmpty()) {
      for (QTableWidgetItem* item : {startAddress, footprint}) {
        item->setBackground(kOverlapBackground);
        item->setToolTip(problem);
      }
    }
  } else if (d.info && d.info->footprint == 0) {
    // Explains the missing range: a device with footprint 0 occupies nothing and so cannot
    // overlap.
    footprint->setToolTip(QStringLiteral("takes no slot"));
  }
  table_->setItem(row, kStartAddress, startAddress);
  table_->setItem(row, kFootprint, footprint);
  table_->setItem(row, kPersonality, Cell(PersonalityText(d), !d.info));
  const std::vector<PersonalityChoice> choices = PersonalityChoices(d);
  // A box is offered only where there is something to choose; otherwise the text cell set above
  // stands alone.
  if (choices.size() > 1) {
    auto* box = new QComboBox;
    for (const PersonalityChoice& choice : choices) box->addItem(choice.text, choice.number);
    // Entries are found by personality number, not by position, so the box starts on the one the
    // device reports.
    box->setCurrentIndex(box->findData(d.info->personality));
    box->setAccessibleName(QStringLiteral("Personality of %1").arg(Q(UidText(d.uid))));
    box->setEnabled(survey_ && !listing_);
    // The click is tied to port and UID rather than to the row number, which another listing may
    // give to a different device.
    const int port = d.port;
    const Uid uid = d.uid;
    // Queued: the row, this box with it, is made again when the answer arrives.
    connect(
        box, &QComboBox::activated, this,
        [this, box, port, uid] {
          ChoosePersonality(port, uid, static_cast<std::uint8_t>(box->currentData().toInt()));
        },
        Qt::QueuedConnection);
    table_->setCellWidget(row, kPersonality, box);
  } else {
    // Takes away a box left from an earlier listing or from before the last change.
    table_->removeCellWidget(row, kPersonality);
  }
  auto* sensors = Cell(SensorsText(d), false);
  sensors->setToolTip(SensorsDetail(d));
  table_->setItem(row, kSensors, sensors);
  table_->setItem(row, kSoftware, Cell(Q(d.software.text), !d.software.ok));
}

// The chosen row as an index into rows_, or -1 when nothing is selected, the row is beyond rows_
// or it is a broadcast row. Callers may index rows_ with any result that is not negative.
int RdmDevicesDialog::SelectedRow() const {
  const auto selected = table_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return -1;
  const int row = selected.first().row();
  return row < static_cast<int>(rows_.size()) && !rows_[row].broadcast ? row : -1;
}

// The fields start from the selected device's values.
void RdmDevicesDialog::ShowSelected() {
  const int row = SelectedRow();
  if (row >= 0) {
    const rig::RdmDeviceRow& d = rows_[row];
    const auto address = rig::StartAddressOf(d.startAddress);
    // Addresses outside the range of the field are not passed on, because the spin box would
    // silently clamp them: 600 would show as 512.
    if (address && *address >= 1 && *address <= 512) startAddress_->setValue(*address);
    label_->setText(d.label.ok ? Q(d.label.text) : QString());
  }
  EnableControls();
}

// Derives every state afresh from survey_, listing_, the selection and rows_, so it can be called
// at any time and must be called after any of these change.
void RdmDevicesDialog::EnableControls() {
  refresh_->setEnabled(survey_ && !listing_);
  rediscover_->setEnabled(survey_ && !listing_);
  const bool device = survey_ && !listing_ && SelectedRow() >= 0;
  for (QWidget* w : {static_cast<QWidget*>(startAddress_), static_cast<QWidget*>(label_),
                     static_cast<QWidget*>(apply_), static_cast<QWidget*>(identifyOn_),
                     static_cast<QWidget*>(identifyOff_)}) {
    w->setEnabled(device);
  }
  // Addressing in sequence needs devices that are already listed. Backup and restore read the
  // devices again themselves, so an empty list does not disable them.
  const bool devices = survey_ && !listing_ && !rows_.empty();
  sequence_->setEnabled(devices);
  backUp_->setEnabled(survey_ && !listing_);
  restore_->setEnabled(survey_ && !listing_);
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (QComboBox* box = personalityBox(row)) box->setEnabled(survey_ && !listing_);
  }
}

// Sends what differs from the row: a start address or label it does not show.
void RdmDevicesDialog::Apply() {
  const int row = SelectedRow();
  if (row < 0 || !survey_) return;
  // A copy, so that both comparisons below use the row as it was at the click even if rows_
  // changes in between.
  const rig::RdmDeviceRow device = rows_[row];
  const auto address = static_cast<std::uint16_t>(startAddress_->value());
  const QString label = label_->text();
  bool any = false;
  // An address that could not be read is an empty optional and differs from any number, so it is
  // sent. With 10 in the row, 25 in the field is sent and 10 is not.
  if (rig::StartAddressOf(device.startAddress) != address) {
    RunChange(device, rig::StartAddressChange(address));
    any = true;
  }
  if (!device.label.ok || Q(device.label.text) != label) {
    const QByteArray bytes = label.toLatin1();
    // toLatin1 puts a question mark for a character it cannot hold, so converting back shows the
    // loss: "Ω" comes back as "?" and is refused. A start address sent above is not affected.
    if (QString::fromLatin1(bytes) != label) {
      Report(QStringLiteral("Label of %1: only Latin-1 characters can be sent")
                 .arg(DeviceName(device)));
    } else {
      RunChange(device, rig::LabelChange(bytes.toStdString()));
    }
    // Set for a refused label too, so that the refusal is not followed by "nothing changed to
    // apply".
    any = true;
  }
  if (!any) Report(QStringLiteral("%1: nothing changed to apply").arg(DeviceName(device)));
}

void RdmDevicesDialog::Identify(bool on) {
  const int row = SelectedRow();
  if (row < 0 || !survey_) return;
  RunChange(rows_[row], rig::IdentifyChange(on));
}

// Sends one change and counts it until its answer arrives. Several may run at once, as when Apply
// sends address and label together, which is why this is a counter and not a flag.
void RdmDevicesDialog::RunChange(const rig::RdmDeviceRow& device, const rig::RdmChange& change) {
  ++changesRunning_;
  QPointer<RdmDevicesDialog> self(this);
  // Port and UID are copied because device may refer into rows_, which can be replaced before the
  // answer comes.
  const int port = device.port;
  const Uid uid = device.uid;
  survey_->Change(port, uid, change, [self, port, uid, change](const rig::RdmChangeResult& result) {
    if (!self) return;
    --self->changesRunning_;
    self->TakeChange(port, uid, change, result);
  });
  link_.Pump();
}

void RdmDevicesDialog::TakeChange(int port, const Uid& uid, const rig::RdmChange& change,
                                  const rig::RdmChangeResult& result) {
  // The asked text goes in last: a label such as "Bar %1" would otherwise have its own marker
  // filled by a later arg call.
  QString line = QStringLiteral("%1 of %2 (port %3) → %4: ")
                     .arg(FieldName(change), Q(UidText(uid)))
                     .arg(port)
                     .arg(Q(DisplayTextFromLatin1(change.asked)));
  // Taken: ACKed at once, or after an ACK_TIMER with no answer queued.
  const bool tookIt = result.notSent.empty() &&
                      (result.set.Ok() || result.set.kind == rig::RdmAnswer::Kind::kTakenLater);
  if (!result.notSent.empty()) {
    line += Q(result.notSent);
  } else if (!tookIt) {
    // The request went out, but the device did not take it; the answer describes itself.
    line += Q(result.set.Describe());
  } else if (result.Confirmed(change) || (result.set.Ok() && !result.after.ok)) {
    // Also covers a change ACKed at once whose value could not be read back: the ACK is enough for
    // "ok".
    line += QStringLiteral("ok");
  } else if (!result.after.ok) {
    line += QStringLiteral("taken later, but it does not read back: %1").arg(Q(result.after.text));
  } else {
    // Taken, but the device reports another value than the one asked for; the row will show that
    // value.
    line += QStringLiteral("ok, but it reads back %1").arg(Q(result.after.text));
  }
  Report(line);
  // A change that was refused or never sent leaves the row as it was.
  if (!tookIt) return;

  // The device ACKed: the row shows what it read back, or else what it took.
  const auto it = std::find_if(rows_.begin(), rows_.end(),
                               [&](const auto& d) { return d.port == port && d.uid == uid; });
  // A listing in between may have dropped the device; the status line has been written all the
  // same.
  if (it == rows_.end()) return;
  rig::RdmReading taken = result.after;
  // Without a read-back the row takes the value that was sent, in the form of a successful
  // reading, so that the next Apply compares against it.
  if (!taken.ok) taken = rig::RdmReading{true, true, change.show(change.data), change.data};
  if (change.parameterId == rdm::kPidDmxStartAddress) {
    it->startAddress = taken;
  } else if (change.parameterId == rdm::kPidDeviceLabel) {
    it->label = taken;
  } else {
    return;  // identify: no column
  }
  ShowPatch();  // a new start address moves the range: overlaps change on its port
}

// Sends nothing when the row is gone, its device info is missing or the personality is already the
// current one. The last is needed because the box also reports a click on the entry that is
// already selected.
void RdmDevicesDialog::ChoosePersonality(int port, const Uid& uid, std::uint8_t personality) {
  const auto it = std::find_if(rows_.begin(), rows_.end(),
                               [&](const auto& d) { return d.port == port && d.uid == uid; });
  if (!survey_ || it == rows_.end() || !it->info || it->info->personality == personality) return;
  ++changesRunning_;
  QPointer<RdmDevicesDialog> self(this);
  // The job holds the survey by reference: the callback keeps it alive.
  rig::SetPersonality(
      *survey_, port, uid, personality,
      [self, port, uid, personality, keep = survey_](const rig::PersonalityResult& result) {
        if (!self) return;
        --self->changesRunning_;
        self->TakePersonality(port, uid, personality, result);
      });
  link_.Pump();
}

// The row shows the personality and footprint the device reads back after
// the change, whatever was asked; the strips and overlaps follow.
void RdmDevicesDialog::TakePersonality(int port, const Uid& uid, std::uint8_t personality,
                                       const rig::PersonalityResult& result) {
  const rig::RdmChange change = rig::PersonalityChange(personality);
  QString line = QStringLiteral("Personality of %1 (port %2) → %3: ")
                     .arg(Q(UidText(uid)))
                     .arg(port)
                     .arg(personality);
  const auto it = std::find_if(rows_.begin(), rows_.end(),
                               [&](const auto& d) { return d.port == port && d.uid == uid; });
  if (it != rows_.end() && it->info) {
    // The full device info is preferred because it brings the new footprint too. Failing that,
    // only the personality number is updated from the read-back, and the row keeps its old
    // footprint.
    if (result.infoAfter) {
      it->info = *result.infoAfter;
    } else if (const auto state = ParsePersonalityState(result.change.after.data);
               result.change.after.ok && state) {
      it->info->personality = state->current;
    }
  }
  if (result.Confirmed(change)) {
    // A confirmed personality without a readable footprint is reported as such, since the range
    // shown for the device may then be out of date.
    line += result.infoAfter ? QStringLiteral("ok, footprint %1").arg(result.infoAfter->footprint)
                             : QStringLiteral("ok, but its footprint does not read back: %1")
                                   .arg(Q(result.infoProblem));
  } else {
    line += Q(result.change.Verdict(change));
  }
  if (it != rows_.end()) {
    // Computed after the row was updated, so it sees the new footprint. A device at 10 that grows
    // from 4 to 8 slots now covers 10 to 17 and runs into a neighbour at 14.
    const rig::PortPatch patch = rig::PatchOf(rig::PatchDevicesOf(rows_, port));
    if (const rig::PatchRange* range = patch.RangeOf(uid);
        range && !RangeProblem(*range).isEmpty()) {
      line += QStringLiteral("; it now ") + RangeProblem(*range);
    }
  }
  Report(line);
  // Needed after a refusal too: it makes the box again, on the personality held in the row instead
  // of the one the user picked.
  ShowPatch();
}

void RdmDevicesDialog::AddressInSequence() {
  if (!survey_ || listing_ || rows_.empty()) return;
  // Each port with at least one real device is taken once; broadcast rows do not count.
  std::vector<int> ports;
  for (const rig::RdmDeviceRow& d : rows_) {
    if (!d.broadcast && std::find(ports.begin(), ports.end(), d.port) == ports.end()) {
      ports.push_back(d.port);
    }
  }
  std::sort(ports.begin(), ports.end());
  auto* dialog = new RdmPatchSequenceDialog(link_, survey_, rows_, ports, this);
  // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The table shows what the devices read back after the change.
  dialog->applied = [this] {
    // The sequence dialog gets the new rows only after the listing has ended. It may have been
    // closed by then, hence the check.
    List(false, [this] {
      if (sequenceDialog_) sequenceDialog_->SetDevices(rows_);
    });
  };
  sequenceDialog_ = dialog;
  dialog->open();
}

// Read every device again first, so that the file holds what the rig has now.
void RdmDevicesDialog::BackUpPatch() {
  if (!survey_ || listing_) return;
  const QString path = backUpTo_(this);
  if (path.isEmpty()) return;
  // A path no file can be written as is refused before anything is asked.
  std::string error;
  const auto writer = SafeFileWriter::Prepare(path.toStdString(), &error);
  if (!writer) {
    Report(QStringLiteral("Back Up Patch: %1 not written: %2").arg(path, Q(error)));
    return;
  }
  // The writer prepared above is copied into the follow-up, which runs after the devices have been
  // read and rows_ is up to date.
  List(false, [this, path, writer = *writer] { WriteBackup(path, writer); });
}

// Written only when every port sent its table and every device read whole:
// a partial backup would restore a partial patch. The old file stays until then.
void RdmDevicesDialog::WriteBackup(const QString& path, const SafeFileWriter& writer) {
  // RdmPatchOf adds a line here for what it could not take from the rows; any such line stops the
  // backup.
  std::vector<std::string> problems;
  const rig::RdmPatchFile file =
      rig::RdmPatchOf(rows_, FormatIpv4(node_.address), rig::UtcTimeText(), &problems);
  QStringList missing;
  for (const std::string& problem : problems) missing << Q(problem);
  for (const int port : portsWithoutTable_) {
    // Prepended, so that a missing port is named before the single values that could not be read.
    missing.prepend(QStringLiteral("port %1 sent no complete table of devices").arg(port));
  }
  // Without this check a listing that found nothing would be saved as a valid but empty patch.
  if (file.devices.empty()) missing.prepend(QStringLiteral("no RDM device could be read"));
  if (!missing.isEmpty()) {
    Report(QStringLiteral("Back Up Patch: %1 not written: %2")
               .arg(path, missing.join(QStringLiteral("; "))));
    return;
  }
  std::string error;
  if (!writer.Write(rig::RdmPatchJson(file), &error)) {
    Report(QStringLiteral("Back Up Patch: %1 not written: %2").arg(path, Q(error)));
    return;
  }
  Report(QStringLiteral("Backed up %1 device(s) to %2").arg(file.devices.size()).arg(path));
}

// The file is read and the rig read again; the restore dialog then shows the
// differences, and changes nothing before its Apply.
void RdmDevicesDialog::RestorePatch() {
  if (!survey_ || listing_) return;
  const QString path = restoreFrom_(this);
  if (path.isEmpty()) return;
  QFile input(path);
  if (!input.open(QIODevice::ReadOnly)) {
    Report(QStringLiteral("Restore Patch: %1 cannot be read: %2").arg(path, input.errorString()));
    return;
  }
  std::string error;
  // Parsed before the listing starts, so a wrong file is reported without asking the devices
  // anything.
  const auto file = rig::ParseRdmPatch(input.readAll().toStdString(), &error);
  if (!file) {
    Report(QStringLiteral("Restore Patch: %1 is not a patch backup: %2").arg(path, Q(error)));
    return;
  }
  // The plan compares the file with rows_ as just read, not with the rows shown when the button
  // was pressed. The parsed file is copied because this function has returned by then.
  List(false, [this, path, file = *file] {
    auto* dialog =
        new RdmPatchRestoreDialog(link_, survey_, rig::PlanRdmRestore(file, rows_), path, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // After a restore the table is read again, so it shows what the devices now hold.
    dialog->applied = [this] { List(false); };
    restoreDialog_ = dialog;
    dialog->open();
  });
}

// Adds a line at the bottom and drops the oldest: with three lines shown, a fourth pushes out the
// first.
void RdmDevicesDialog::Report(const QString& line) {
  statusLines_.append(line);
  while (statusLines_.size() > kStatusLinesShown) statusLines_.removeFirst();
  status_->setText(statusLines_.join(QLatin1Char('\n')));
}

}  // namespace varnok
