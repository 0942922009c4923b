// The rig window's rows: one per node, over the node records a refresh
// reads (our own nodes) or the Art-Net nodes it found, with what
// the window knows beside them (last seen, duplicate, updating, progress). Rows are only ever added
// or changed in place, never reset, so a refresh of a thousand nodes keeps the selection, the
// scroll position and a screen reader's place. A refresh tells the views in batches: its first
// answer at once, the rest at most every kBatchMs as one insert and one change of a span of rows,
// so that a screen reader's bridge, which works through every change it hears of, keeps answering.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rig/artnet/artnet_node.h"
#include "rig/core/rig_inventory.h"
#include "rig/zoridu/node_record.h"

namespace varnok {

// What a node is doing, as far as the window knows. A duplicate address is
// a flag beside it (both rows show it).
enum class RigActivity {
  kOnline,        // answered the last refresh
  kNotAnswering,  // answered once, not the last refresh
  kInBootloader,  // an upgrade left it there
  kUpdating,      // an upgrade runs on it now
};

struct RigRow {
  // For an Art-Net node only its MAC and address (where it answers).
  rig::NodeRecord record;
  // Present for an Art-Net node (another maker's, or unknown).
  std::optional<rig::ArtNetNode> artNet;
  RigActivity activity = RigActivity::kOnline;
  // What puts its identity in doubt, as the rig inventory found it at the
  // end of the last refresh (another device on its address or with its
  // MAC, ...); empty when nothing does.
  std::vector<rig::Clash> clashes;
  bool InDoubt() const { return !clashes.empty(); }
  QDateTime lastSeen;
  std::optional<int> percent;  // upgrade progress, while it runs
  QString result;              // of the last operation on this row
  std::uint64_t seenInRefresh = 0;
};

class RigTableModel final : public QAbstractTableModel {
 public:
  enum Column {
    kMac,
    kKind,
    kIp,
    kName,
    kFirmware,
    kArtNetPort,
    kUniverse,
    kOutputs,
    kAutoPatch,
    kState,
    kProgress,
    kColumnCount
  };
  // How long answers of a refresh wait to be shown together.
  static constexpr int kBatchMs = 100;
  // Numbers sort as numbers (addresses, ports), the rest as text.
  static constexpr int kSortRole = Qt::UserRole + 1;
  // The percent of the progress column, for its delegate; invalid when none.
  static constexpr int kPercentRole = Qt::UserRole + 2;

  explicit RigTableModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // A refresh: BeginRefresh, Seen for each node that answers (shown within
  // kBatchMs, so the rows fill while the others still answer; Row() and
  // FindRow() know it at once), EndRefresh with the rig
  // inventory the refresh found, which marks every row whose device is in
  // doubt. A node found at a new address keeps its row unless its old one
  // answered too; rows not seen by EndRefresh turn "not answering" and stay.
  void BeginRefresh();
  // The row of `record` (added when new).
  int Seen(const rig::NodeRecord& record, const QDateTime& now);
  // The row of an Art-Net node (added when new); never one of our nodes'.
  int SeenArtNetNode(const rig::ArtNetNode& node, const QDateTime& now);
  // A row for every device of the refresh's inventory that has none of this
  // refresh yet: our nodes read have theirs from Seen; a second MAC on one
  // address gets its MAC and address, an Art-Net node its entry of `artNet`.
  // The inventory says which kind each device is: our node answering
  // ArtPoll is ours, one row. Returns how many Art-Net nodes it shows.
  int ShowDevices(const rig::RigInventory& rig, const rig::ArtNetNodeTable& artNet,
                  const QDateTime& now);
  void EndRefresh(const rig::RigInventory& rig);
  // True when one of our nodes has a row with this MAC.
  bool HasZoriduRow(const Mac& mac) const;
  // An Art-Net node as a change left it (its new address, names, ports).
  void UpdateArtNet(int row, const rig::ArtNetNode& node);

  void SetActivity(int row, RigActivity activity);
  void SetPercent(int row, std::optional<int> percent);
  void SetResult(int row, const QString& result);

  const RigRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  // Every row Row() knows: rowCount() and those of a refresh not shown yet.
  int KnownRowCount() const { return static_cast<int>(rows_.size()); }
  // The row of our node with this MAC at this address; -1 when none.
  int FindRow(const Mac& mac, Ipv4 address) const { return FindRow(mac, address, false); }
  // The row of an Art-Net node with this MAC at this address; -1 when none.
  int FindArtNetRow(const Mac& mac, Ipv4 address) const { return FindRow(mac, address, true); }

  static QString StateText(const RigRow& row);
  static QString ColumnTitle(int column);

 private:
  int FindRow(const Mac& mac, Ipv4 address, bool artNet) const;
  int Place(const rig::NodeRecord& record, std::optional<rig::ArtNetNode> artNet,
            const QDateTime& now);
  void ChangedRow(int row, int firstColumn = 0, int lastColumn = kColumnCount - 1);
  // A refresh's new or changed row: shown now when no batch is open, else
  // with the batch.
  void Batch(int row, bool added);
  void MarkChanged(int row);
  // Shows the rows added and changed since the last time.
  void ShowBatch();
  bool SeenNow(int row) const {
    return rows_[static_cast<std::size_t>(row)].seenInRefresh == refresh_;
  }

  std::vector<RigRow> rows_;
  int shown_ = 0;                               // rows the views know of
  std::optional<std::pair<int, int>> changed_;  // shown rows changed since
  QTimer batch_;
  std::unordered_map<std::uint64_t, std::vector<int>> rowsByMac_;
  std::uint64_t refresh_ = 0;
};

}  // namespace varnok
