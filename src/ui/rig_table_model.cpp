/*
 * Keeps the rows of the rig's nodes and turns them into the texts, sort keys and colours the views
 * ask for. Nodes enter through Seen, SeenArtNetNode or ShowDevices, which lead to Place, where a
 * row is found or added. rows_ holds what is known at once, while shown_ counts the rows the views
 * were told of; ShowBatch closes that gap. BeginRefresh comes first, since its counter decides
 * which rows count as seen, and EndRefresh last, when clashes and silent rows are settled.
 * SetActivity, SetPercent, SetResult and UpdateArtNet tell the views of their changes without
 * waiting for a batch.
 */
#include "ui/rig_table_model.h"

#include <QBrush>
#include <QColor>
#include <QPalette>
#include <QStringList>
#include <algorithm>

#include "common/display_text.h"
#include "common/text_format.h"
#include "common/version_text.h"
#include "net/ipv4_text.h"
#include "rig/zoridu/node_json.h"
#include "rig/zoridu/node_settings.h"

namespace varnok {
namespace {

// Packs the bytes with the first one highest, so keys sort in the order of the written MAC: the
// bytes 01 02 make 0x0102. The key serves both rowsByMac_ and sorting. A MAC of zeros gives 0,
// which Place takes as no MAC for an Art-Net node.
std::uint64_t MacKey(const Mac& mac) {
  std::uint64_t key = 0;
  for (const std::uint8_t byte : mac) key = (key << 8) | byte;
  return key;
}

// fromStdString reads UTF-8, so the Latin-1 names that nodes report go through
// DisplayTextFromLatin1 first.
QString Q(const std::string& text) { return QString::fromStdString(text); }

QString ValueText(const rig::NodeRecord& node, rig::Setting setting) {
  const std::optional<std::string> text = rig::NodeValueText(node, setting);
  return text ? Q(*text) : QString();
}

// The cell joins the ports with commas, the tooltip with line breaks; a node without ports gives
// an empty text.
QString PortsText(const rig::ArtNetNode& node, const QString& between) {
  QStringList ports;
  for (const rig::ArtNetNodePort& port : node.ports) ports << Q(rig::PortText(port));
  return ports.join(between);
}

// An Art-Net node's cells: what the Art-Net node reports; the columns of
// our nodes' own settings stay empty.
QString ArtNetCellText(const RigRow& row, int column) {
  const rig::ArtNetNode& node = *row.artNet;
  switch (column) {
    case RigTableModel::kName:
      return Q(DisplayTextFromLatin1(node.shortName));
    case RigTableModel::kFirmware:
      return Q(node.FirmwareText());
    case RigTableModel::kUniverse:
      return PortsText(node, QStringLiteral(", "));
    default:
      return QString();
  }
}

// Every clash of the row, each naming the other device.
QString ClashTip(const RigRow& row) {
  QStringList lines;
  for (const rig::Clash& clash : row.clashes) lines << Q(clash.text);
  return lines.join(QLatin1Char('\n'));
}

// The first switch answers the columns both kinds of node share. After it an Art-Net row leaves
// for ArtNetCellText, so the second switch deals with our own nodes only. Parts of the record that
// were not read give empty cells. While a percent is set, it hides the row's result.
QString CellText(const RigRow& row, int column) {
  const rig::NodeRecord& node = row.record;
  switch (column) {
    case RigTableModel::kMac:
      return Q(rig::MacText(node.mac));
    case RigTableModel::kKind:
      return row.artNet ? QStringLiteral("Art-Net") : QStringLiteral("Zoridu");
    case RigTableModel::kIp:
      return Q(FormatIpv4(node.address));
    case RigTableModel::kState:
      return RigTableModel::StateText(row);
    case RigTableModel::kProgress:
      if (row.percent) return QStringLiteral("%1 %").arg(*row.percent);
      return row.result;
    default:
      break;
  }
  if (row.artNet) return ArtNetCellText(row, column);
  switch (column) {
    case RigTableModel::kName:
      return node.poll ? Q(DisplayTextFromLatin1(node.poll->longName)) : QString();
    case RigTableModel::kFirmware:
      // The firmware the node reports with its AutoPatch settings, as the main
      // window's "Fw Ver" shows it; its Art-Net reply's version is another number.
      return node.autoPatch
                 ? Q(VersionText(node.autoPatch->firmwareMajor, node.autoPatch->firmwareMinor))
                 : QString();
    case RigTableModel::kArtNetPort:
      return ValueText(node, rig::Setting::kArtNetPort);
    case RigTableModel::kUniverse:
      return ValueText(node, rig::Setting::kUniverse);
    case RigTableModel::kOutputs:
      return ValueText(node, rig::Setting::kOutputs);
    case RigTableModel::kAutoPatch:
      if (!node.autoPatch) return QString();
      return Q(
          Format("%d / %d", node.autoPatch->settings.Mode1(), node.autoPatch->settings.Mode2()));
    default:
      return QString();
  }
}

// Our node's Art-Net reply carries a version of its own: named as such.
QString FirmwareTip(const RigRow& row) {
  // The row must have a poll, which data() checks before it calls this.
  const ArtPollReplyInfo& poll = *row.record.poll;
  QString tip = QStringLiteral("Art-Net reply version %1")
                    .arg(Q(VersionText(poll.versionHigh, poll.versionLow)));
  const QString firmware = CellText(row, RigTableModel::kFirmware);
  if (!firmware.isEmpty()) tip.prepend(QStringLiteral("Firmware %1\n").arg(firmware));
  return tip;
}

// Addresses, ports and universes are returned as numbers, so that 10 sorts after 9 and not before
// it as text would. A row without the number gets -1 and sorts below port or universe 0. An
// Art-Net node with several ports sorts by its first one.
QVariant SortKey(const RigRow& row, int column) {
  const rig::NodeRecord& node = row.record;
  switch (column) {
    case RigTableModel::kMac:
      return QVariant::fromValue<qulonglong>(MacKey(node.mac));
    case RigTableModel::kIp:
      return QVariant::fromValue<uint>(node.address);
    case RigTableModel::kArtNetPort:
      return node.settings ? QVariant(int(node.settings->anPort)) : QVariant(-1);
    case RigTableModel::kUniverse:
      if (row.artNet) {
        return row.artNet->ports.empty() ? QVariant(-1)
                                         : QVariant(int(row.artNet->ports.front().portAddress));
      }
      return node.poll ? QVariant(int(node.poll->universe)) : QVariant(-1);
    case RigTableModel::kProgress:
      if (row.percent) return *row.percent;
      return row.result;
    default:
      return CellText(row, column);
  }
}

}  // namespace

RigTableModel::RigTableModel(QObject* parent) : QAbstractTableModel(parent) {
  batch_.setSingleShot(true);
  batch_.setInterval(kBatchMs);
  // The timer runs again only after a batch that had something to show. With answers at 0, 30 and
  // 60 ms, the first is shown at once, the other two at 100 ms; at 200 ms nothing waits, the timer
  // stays stopped, and the next answer is again shown at once.
  connect(&batch_, &QTimer::timeout, this, [this] {
    if (shown_ == static_cast<int>(rows_.size()) && !changed_) return;
    ShowBatch();
    batch_.start();
  });
}

// Counts the rows already announced, not rows_.size(): a view must not see a row before its insert
// is signalled. The table is flat, so a valid parent has no children.
int RigTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

int RigTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QString RigTableModel::ColumnTitle(int column) {
  switch (column) {
    case kMac:
      return QStringLiteral("MAC");
    case kKind:
      return QStringLiteral("Kind");
    case kIp:
      return QStringLiteral("IP");
    case kName:
      return QStringLiteral("Name");
    case kFirmware:
      return QStringLiteral("Firmware");
    case kArtNetPort:
      return QStringLiteral("Art-Net port");
    case kUniverse:
      return QStringLiteral("Universe");
    case kOutputs:
      return QStringLiteral("Outputs");
    case kAutoPatch:
      return QStringLiteral("AutoPatch mode");
    case kState:
      return QStringLiteral("State");
    case kProgress:
      return QStringLiteral("Progress");
    default:
      return QString();
  }
}

// The order of the checks is the order of importance: a running upgrade or a bootloader hides a
// clash, a clash hides silence, and silence hides a failed read. Only the first clash is named
// here; the tooltip lists them all.
QString RigTableModel::StateText(const RigRow& row) {
  switch (row.activity) {
    case RigActivity::kUpdating:
      return QStringLiteral("updating");
    case RigActivity::kInBootloader:
      return QStringLiteral("in bootloader");
    case RigActivity::kNotAnswering:
    case RigActivity::kOnline:
      break;
  }
  if (!row.clashes.empty()) {
    switch (row.clashes.front().kind) {
      case rig::ClashKind::kSharedAddress:
        return QStringLiteral("duplicate address");
      case rig::ClashKind::kSharedMac:
        return QStringLiteral("duplicate MAC");
      case rig::ClashKind::kNamesAnotherAddress:
        return QStringLiteral("names another address");
      case rig::ClashKind::kOwnAddress:
        return QStringLiteral("this PC's address");
    }
  }
  if (row.activity == RigActivity::kNotAnswering) {
    return QStringLiteral("not answering (last seen %1)")
        .arg(row.lastSeen.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  }
  // Answered discovery, then not its settings request: every other cell is empty.
  if (!row.artNet && !row.record.Answered()) {
    const rig::NodeRecord& node = row.record;
    if (node.readFailure.empty()) return QStringLiteral("not read");
    // The first unanswered request goes before the reason: with "settings" unanswered and the
    // failure "timeout", the cell reads "not read: settings: timeout".
    const std::string why = node.unanswered.empty()
                                ? node.readFailure
                                : node.unanswered.front() + ": " + node.readFailure;
    return QStringLiteral("not read: ") + Q(why);
  }
  return QStringLiteral("online");
}

QVariant RigTableModel::data(const QModelIndex& index, int role) const {
  // The check is against rowCount(), so a row still waiting for its batch gives nothing here,
  // though Row() already returns it.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) return {};
  const RigRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return CellText(row, index.column());
    case Qt::ToolTipRole:
      // A row of many ports is longer than its cell: the whole of it, one
      // port a line, before what puts the row in doubt.
      if (index.column() == kUniverse) {
        QString tip =
            row.artNet ? PortsText(*row.artNet, QStringLiteral("\n")) : CellText(row, kUniverse);
        if (!row.clashes.empty()) tip += QStringLiteral("\n\n") + ClashTip(row);
        return tip;
      }
      if (!row.clashes.empty()) return ClashTip(row);
      if (index.column() == kName && row.artNet) {
        return Q(DisplayTextFromLatin1(row.artNet->longName));
      }
      if (index.column() == kFirmware && !row.artNet && row.record.poll) {
        return FirmwareTip(row);
      }
      if (index.column() == kAutoPatch && row.record.autoPatch) {
        return Q(rig::AutoPatchText(row.record.autoPatch->settings));
      }
      return CellText(row, index.column());
    case Qt::ForegroundRole:
      // A clash colours the row red even when the node is silent, as the clash also comes first in
      // StateText.
      if (!row.clashes.empty()) return QBrush(QColor(Qt::red));
      if (row.activity == RigActivity::kNotAnswering) {
        return QPalette().brush(QPalette::Disabled, QPalette::Text);
      }
      return {};
    case kSortRole:
      return SortKey(row, index.column());
    case kPercentRole:
      // Invalid outside the progress column and when no upload is running, which makes the
      // delegate draw an ordinary text cell.
      return index.column() == kProgress && row.percent ? QVariant(*row.percent) : QVariant();
    default:
      return {};
  }
}

QVariant RigTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return ColumnTitle(section);
  return {};
}

void RigTableModel::BeginRefresh() {
  // Raising the counter makes every earlier row unseen in one step, because SeenNow compares each
  // row's seenInRefresh with it.
  ++refresh_;
  // Its first answer is shown at once.
  ShowBatch();
  // With the timer stopped, the next call of Batch finds no open batch and shows its row
  // immediately.
  batch_.stop();
}

// Keeps one span that covers all the changes: rows 3 and 7 give 3 to 7, and the unchanged rows
// between them are announced too. That costs the views some redrawing but is a single signal.
void RigTableModel::MarkChanged(int row) {
  if (row >= shown_) return;  // shown with its insert
  changed_ = changed_ ? std::pair(std::min(changed_->first, row), std::max(changed_->second, row))
                      : std::pair(row, row);
}

// An added row needs no mark, since the difference between shown_ and rows_.size() already records
// it.
void RigTableModel::Batch(int row, bool added) {
  if (!added) MarkChanged(row);
  if (batch_.isActive()) return;
  ShowBatch();
  batch_.start();
}

// Changes are announced before the insert; their span holds only rows below shown_, for which
// index() is valid. With 5 rows shown and 8 known, the insert then covers rows 5 to 7.
void RigTableModel::ShowBatch() {
  if (changed_) {
    emit dataChanged(index(changed_->first, 0), index(changed_->second, kColumnCount - 1));
    changed_.reset();
  }
  const int all = static_cast<int>(rows_.size());
  if (shown_ < all) {
    beginInsertRows({}, shown_, all - 1);
    // rowCount() returns shown_, so it must grow between the begin and end calls, as Qt expects of
    // an insert.
    shown_ = all;
    endInsertRows();
  }
}

// One MAC can have several rows, at different addresses or of both kinds, and Art-Net nodes
// without a MAC all share key 0. Address and kind therefore have to match as well.
int RigTableModel::FindRow(const Mac& mac, Ipv4 address, bool artNet) const {
  const auto found = rowsByMac_.find(MacKey(mac));
  if (found == rowsByMac_.end()) return -1;
  for (const int row : found->second) {
    const RigRow& entry = rows_[static_cast<std::size_t>(row)];
    if (entry.record.address == address && entry.artNet.has_value() == artNet) return row;
  }
  return -1;
}

bool RigTableModel::HasZoriduRow(const Mac& mac) const {
  const auto found = rowsByMac_.find(MacKey(mac));
  if (found == rowsByMac_.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(), [this](int row) {
    return !rows_[static_cast<std::size_t>(row)].artNet.has_value();
  });
}

int RigTableModel::Seen(const rig::NodeRecord& record, const QDateTime& now) {
  return Place(record, std::nullopt, now);
}

int RigTableModel::SeenArtNetNode(const rig::ArtNetNode& node, const QDateTime& now) {
  rig::NodeRecord record;
  record.mac = node.mac;
  record.address = node.address;
  return Place(record, node, now);
}

// Looks first for a row with the same MAC, address and kind, then for one of the same MAC and kind
// that this refresh has not seen, and adds a row if neither exists. If a node known at address A
// answers from B, it keeps its row; if A has already answered in this refresh, B gets a second
// row.
int RigTableModel::Place(const rig::NodeRecord& record, std::optional<rig::ArtNetNode> artNet,
                         const QDateTime& now) {
  const std::uint64_t macKey = MacKey(record.mac);
  // An Art-Net node without a MAC is known by its address alone.
  const bool keyedByMac = !artNet || macKey != 0;
  const bool isArtNet = artNet.has_value();
  int row = FindRow(record.mac, record.address, isArtNet);
  if (row < 0 && keyedByMac) {
    // A node that moved keeps its row, unless that row answered already
    // (then one MAC answers from two addresses: two rows).
    for (const int candidate : rowsByMac_[macKey]) {
      if (!SeenNow(candidate) &&
          rows_[static_cast<std::size_t>(candidate)].artNet.has_value() == isArtNet) {
        row = candidate;
        break;
      }
    }
  }
  const bool added = row < 0;
  if (added) {
    row = static_cast<int>(rows_.size());
    rows_.push_back(RigRow{});
    // Rows are never removed and a reused row keeps its MAC, so the row numbers stored here stay
    // valid.
    rowsByMac_[macKey].push_back(row);
  }
  // Taken after the push_back, which may move the rows in memory and would leave an earlier
  // reference dangling.
  RigRow& entry = rows_[static_cast<std::size_t>(row)];
  entry.record = record;
  entry.artNet = std::move(artNet);
  entry.lastSeen = now;
  entry.seenInRefresh = refresh_;
  // Only silence is ended by an answer. A row that is updating or in its bootloader keeps that
  // state until SetActivity changes it.
  if (entry.activity == RigActivity::kNotAnswering) entry.activity = RigActivity::kOnline;
  Batch(row, added);
  return row;
}

int RigTableModel::ShowDevices(const rig::RigInventory& rig, const rig::ArtNetNodeTable& artNet,
                               const QDateTime& now) {
  int artNetShown = 0;
  // Our own node gets a bare record of MAC and address. An Art-Net device with no entry in the
  // table gets no row and is not counted.
  const auto show = [&](const rig::Device& device) {
    if (device.kind == rig::DeviceKind::kZoridu) {
      rig::NodeRecord record;
      record.mac = device.mac;
      record.address = device.address;
      Seen(record, now);
    } else if (const rig::ArtNetNode* node = artNet.Find(device.mac, device.address)) {
      SeenArtNetNode(*node, now);
      ++artNetShown;
    }
  };
  // Rows of devices that are where they were come first, so that another
  // device with a known MAC never takes a row it only claims.
  std::vector<const rig::Device*> moved;
  for (const rig::Device& device : rig.devices()) {
    const int row = FindRow(device.mac, device.address, device.kind == rig::DeviceKind::kArtNet);
    // Such a row may hold the full record from Seen, which showing the device again would replace
    // with the bare one.
    if (row >= 0 && SeenNow(row)) continue;
    if (row < 0) {
      moved.push_back(&device);
      continue;
    }
    show(device);
  }
  // Suppose a row has MAC M at address A and the inventory lists M at B, then M at A. B waits, A
  // confirms its row, and B now gets a new row instead of taking A's.
  for (const rig::Device* device : moved) show(*device);
  return artNetShown;
}

// A row of our own nodes is left as it is, and a row number out of range throws from at(). The
// record's address must follow the node's, because FindRow compares it; the record's MAC stays, so
// rowsByMac_ still fits.
void RigTableModel::UpdateArtNet(int row, const rig::ArtNetNode& node) {
  RigRow& entry = rows_.at(static_cast<std::size_t>(row));
  if (!entry.artNet) return;
  entry.artNet = node;
  entry.record.address = node.address;
  ChangedRow(row);
}

void RigTableModel::EndRefresh(const rig::RigInventory& rig) {
  // Every row is shown; what the end changes is told once, as one span.
  ShowBatch();
  batch_.stop();
  // ShowBatch has just made rowCount() equal to rows_.size(), so the loop reaches every row.
  for (int row = 0; row < rowCount(); ++row) {
    RigRow& entry = rows_[static_cast<std::size_t>(row)];
    const bool seen = SeenNow(row);
    std::vector<rig::Clash> clashes;
    // A row not seen keeps an empty list, which drops the clashes it had from an earlier refresh.
    if (seen) {
      const rig::DeviceKind kind =
          entry.artNet ? rig::DeviceKind::kArtNet : rig::DeviceKind::kZoridu;
      const rig::Device* device = rig.Find(kind, entry.record.mac, entry.record.address);
      if (device != nullptr) clashes = rig.ClashesOf(*device);
    }
    // Only an online row turns silent; one that is updating or in its bootloader keeps its state
    // although it did not answer.
    const RigActivity activity = !seen && entry.activity == RigActivity::kOnline
                                     ? RigActivity::kNotAnswering
                                     : entry.activity;
    // Clashes are compared by their text and in order. Rows that stay the same are skipped, which
    // keeps the announced span short: if only rows 2 and 9 differ, the views hear of 2 to 9 once.
    const bool sameClashes =
        clashes.size() == entry.clashes.size() &&
        std::equal(clashes.begin(), clashes.end(), entry.clashes.begin(),
                   [](const rig::Clash& a, const rig::Clash& b) { return a.text == b.text; });
    if (sameClashes && activity == entry.activity) continue;
    entry.clashes = std::move(clashes);
    entry.activity = activity;
    MarkChanged(row);
  }
  ShowBatch();
}

void RigTableModel::SetActivity(int row, RigActivity activity) {
  RigRow& entry = rows_.at(static_cast<std::size_t>(row));
  if (entry.activity == activity) return;
  entry.activity = activity;
  ChangedRow(row, kState, kState);
}

// A repeated percent sends no signal, so frequent progress reports cause a change only when the
// number moves.
void RigTableModel::SetPercent(int row, std::optional<int> percent) {
  RigRow& entry = rows_.at(static_cast<std::size_t>(row));
  if (entry.percent == percent) return;
  entry.percent = percent;
  ChangedRow(row, kProgress, kProgress);
}

// Clearing the percent is what lets the result appear, since CellText prefers a percent and the
// delegate draws a bar for it.
void RigTableModel::SetResult(int row, const QString& result) {
  RigRow& entry = rows_.at(static_cast<std::size_t>(row));
  entry.result = result;
  entry.percent.reset();
  ChangedRow(row, kProgress, kProgress);
}

void RigTableModel::ChangedRow(int row, int firstColumn, int lastColumn) {
  // A row not shown yet is shown as it is then.
  if (row < shown_) emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

}  // namespace varnok
