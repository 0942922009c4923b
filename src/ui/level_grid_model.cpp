/*
 * Maps channels 1..512 onto the table's cells and answers the view from the last GridLevels given
 * to Show(). ChannelAt() and IndexOf() are inverses and hold the only conversion between cells and
 * channels. The shape never changes, so new levels need no reset or row signals.
 */
#include "ui/level_grid_model.h"

#include <QBrush>
#include <QColor>

#include "ui/source_colors.h"

namespace varnok {
namespace {

// Adding 127, about half the divisor, rounds to the nearest percent: 127 gives 12827 / 255 = 50,
// where plain division would give 49.
int Percent(std::uint8_t level) { return (level * 100 + 127) / 255; }

}  // namespace

void LevelGridModel::Show(GridLevels shown) {
  shown_ = std::move(shown);
  // One signal for the whole grid: the view repaints once, however many
  // channels moved.
  emit dataChanged(index(0, 0), index(kRows - 1, kColumns - 1));
}

// Row 2, column 4 is 2 * 32 + 4 + 1 = channel 69. The 0 for an invalid index cannot be mistaken
// for a channel, as they start at 1.
int LevelGridModel::ChannelAt(const QModelIndex& index) {
  if (!index.isValid() || index.row() >= kRows || index.column() >= kColumns) return 0;
  return index.row() * kColumns + index.column() + 1;
}

// Channel 69 goes back to 68 / 32 = row 2 and 68 % 32 = column 4; a channel out of range gives an
// invalid index.
QModelIndex LevelGridModel::IndexOf(int channel) const {
  if (channel < 1 || channel > GridLevels::kChannels) return {};
  return index((channel - 1) / kColumns, (channel - 1) % kColumns);
}

QString LevelGridModel::CellText(std::uint8_t level) {
  return QStringLiteral("%1\n%2%").arg(level).arg(Percent(level));
}

int LevelGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kRows;
}

int LevelGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant LevelGridModel::data(const QModelIndex& index, int role) const {
  const int channel = ChannelAt(index);
  if (channel == 0) return {};
  const auto slot = static_cast<std::size_t>(channel - 1);
  const std::uint8_t level = shown_.levels[slot];
  const int winner = shown_.winners[slot];
  // kNoSource fails the first test and an index beyond the source list the second; either way the
  // cell has no tint and names no source.
  const bool known = winner >= 0 && winner < static_cast<int>(shown_.sources.size());
  switch (role) {
    case Qt::DisplayRole:
      return CellText(level);
    case Qt::TextAlignmentRole:
      return int{Qt::AlignCenter};
    case Qt::BackgroundRole:
      return known ? QVariant(QBrush(SourceTint(winner))) : QVariant();
    case Qt::ForegroundRole:
      return QBrush(Qt::black);
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole: {
      QString text =
          QStringLiteral("Channel %1: %2 (%3%)").arg(channel).arg(level).arg(Percent(level));
      if (known)
        text += QStringLiteral(" from ") + shown_.sources[static_cast<std::size_t>(winner)];
      return text;
    }
    default:
      return {};
  }
}

QVariant LevelGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Row 2 is headed 65 and column 4 "+4", which add up to channel 69.
  if (role != Qt::DisplayRole) return {};
  // Rows by their first channel, columns by what they add to it.
  if (orientation == Qt::Vertical) return section * kColumns + 1;
  return QStringLiteral("+%1").arg(section);
}

}  // namespace varnok
