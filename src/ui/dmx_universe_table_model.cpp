/*
 * Presents a snapshot of the monitor's universes as a flat, read-only table. Show() swaps in a new
 * snapshot and picks the mildest model signal that still describes the change. Views then call
 * data(), which gives formatted text for display and raw numbers under kSortRole. Ages are counted
 * from the time passed with the snapshot, so they stand still until the next Show().
 */
#include "ui/dmx_universe_table_model.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

namespace varnok {
namespace {

// Identity of a row: protocol and number together, since Art-Net and sACN can both have a universe
// 1. State, rate and counters are left out because they change without making it another row.
bool Same(const monitor::UniverseView& a, const monitor::UniverseView& b) {
  return a.protocol == b.protocol && a.number == b.number;
}

// A time later than `now` counts as 0 seconds, so an age is never negative.
double SecondsBetween(monitor::Clock::time_point then, monitor::Clock::time_point now) {
  return std::max(0.0, std::chrono::duration<double>(now - then).count());
}

}  // namespace

void DmxUniverseTableModel::Show(std::vector<monitor::UniverseView> universes,
                                 monitor::Clock::time_point now) {
  // Set before any signal goes out, because views may call data() from within the signal and need
  // ages that fit the new snapshot.
  now_ = now;
  // The monitor forgets no universe while it runs, and lists them in a
  // fixed order: rows are only ever added, so a plain reset is avoided and
  // the view keeps its selection and scroll place.
  const bool sameRows = universes.size() >= universes_.size() &&
                        std::equal(universes_.begin(), universes_.end(), universes.begin(), Same);
  // The size test above comes first, so std::equal never reads past the end of a shorter new list.
  // A shorter list, or a universe that sorts in among the old ones, breaks the match and resets
  // the model.
  if (!sameRows) {
    beginResetModel();
    universes_ = std::move(universes);
    endResetModel();
    return;
  }
  const auto before = static_cast<int>(universes_.size());
  const auto after = static_cast<int>(universes.size());
  // Going from 2 rows to 3 announces the insertion of rows 2 to 2. The list has to be replaced
  // between the begin and end calls, as rowCount() reads its size.
  if (after > before) {
    // Rows are shown in the order of the list; new ones join at its end.
    beginInsertRows({}, before, after - 1);
    universes_ = std::move(universes);
    endInsertRows();
  } else {
    universes_ = std::move(universes);
  }
  // Only the rows that were there before need a refresh; inserted ones are read afresh anyway.
  // With no earlier rows, before - 1 would be -1 and give no valid index.
  if (before > 0) emit dataChanged(index(0, 0), index(before - 1, kColumnCount - 1));
}

// A linear search that returns this model's own row; a view behind a sorting proxy has to map it
// first.
int DmxUniverseTableModel::RowOf(monitor::Protocol protocol, std::uint16_t number) const {
  for (std::size_t row = 0; row < universes_.size(); ++row) {
    if (universes_[row].protocol == protocol && universes_[row].number == number) {
      return static_cast<int>(row);
    }
  }
  return -1;
}

// Splits the 15-bit port-address into 7 bits of net, 4 of sub-net and 4 of universe. 837 is 0x345,
// so it reads "3:4:5 (837)".
QString DmxUniverseTableModel::UniverseText(monitor::Protocol protocol, std::uint16_t number) {
  if (protocol == monitor::Protocol::kSacn) return QString::number(number);
  return QStringLiteral("%1:%2:%3 (%4)")
      .arg((number >> 8) & 0x7F)
      .arg((number >> 4) & 0x0F)
      .arg(number & 0x0F)
      .arg(number);
}

QString DmxUniverseTableModel::StateText(monitor::UniverseState state) {
  return QString::fromLatin1(monitor::UniverseStateWord(state));
}

// A table has no tree below its cells, so a valid parent has no rows; columnCount() follows the
// same rule.
int DmxUniverseTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(universes_.size());
}

int DmxUniverseTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant DmxUniverseTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const monitor::UniverseView& universe = universes_[static_cast<std::size_t>(index.row())];
  const bool conflict = universe.state == monitor::UniverseState::kConflict;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return Display(universe, index.column());
    case kSortRole:
      return SortKey(universe, index.column());
    case Qt::BackgroundRole:
      return conflict ? QVariant(QBrush(QColor(255, 200, 200))) : QVariant();
    case Qt::ForegroundRole:
      // The light red background is fixed, so the text is fixed to black too and stays readable
      // under a dark palette.
      return conflict ? QVariant(QBrush(Qt::black)) : QVariant();
    // A reader hears on every cell of a row in conflict why it is marked.
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole:
      if (conflict) {
        return universe.protocol == monitor::Protocol::kSacn
                   ? QStringLiteral("Two or more sources at the same highest priority")
                   : QStringLiteral("Two or more sources send to this port-address");
      }
      return {};
    default:
      return {};
  }
}

// Text for people, rounded to one decimal where it is a rate or an age; SortKey() must cover the
// same columns.
QVariant DmxUniverseTableModel::Display(const monitor::UniverseView& universe, int column) const {
  switch (column) {
    case kProtocol:
      return universe.protocol == monitor::Protocol::kSacn ? QStringLiteral("sACN")
                                                           : QStringLiteral("Art-Net");
    case kUniverse:
      return UniverseText(universe.protocol, universe.number);
    case kState:
      return StateText(universe.state);
    case kSources:
      return static_cast<int>(universe.sources.size());
    case kRate:
      return QString::number(universe.rate, 'f', 1);
    case kSequenceErrors:
      return QString::number(universe.sequenceErrors);
    case kMalformed:
      return QString::number(universe.malformed);
    case kLastSeen:
      return QStringLiteral("%1 s ago").arg(SecondsBetween(universe.lastSeen, now_), 0, 'f', 1);
    default:
      return {};
  }
}

// Unrounded values for a sorting proxy. As text "10.0" would come before "9.5"; as doubles they
// order correctly. An ascending sort by last seen puts the most recently heard universe first.
QVariant DmxUniverseTableModel::SortKey(const monitor::UniverseView& universe, int column) const {
  switch (column) {
    case kProtocol:
      return static_cast<int>(universe.protocol);
    case kUniverse:
      return universe.number;
    case kState:
      return static_cast<int>(universe.state);
    case kSources:
      return static_cast<int>(universe.sources.size());
    case kRate:
      return universe.rate;
    case kSequenceErrors:
      return static_cast<qulonglong>(universe.sequenceErrors);
    case kMalformed:
      return static_cast<qulonglong>(universe.malformed);
    case kLastSeen:
      return SecondsBetween(universe.lastSeen, now_);
    default:
      return {};
  }
}

QVariant DmxUniverseTableModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The titles follow the order of the Column enum, so a new column needs its title at the same
  // position.
  static const char* const kTitles[kColumnCount] = {"Protocol",  "Universe",  "State",
                                                    "Sources",   "Packets/s", "Sequence errors",
                                                    "Malformed", "Last seen"};
  if (section < 0 || section >= kColumnCount) return {};
  return QString::fromLatin1(kTitles[section]);
}

}  // namespace varnok
