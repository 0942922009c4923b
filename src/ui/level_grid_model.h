// The 512 levels of one universe as a table of 16 rows of 32 channels: each
// cell shows its level and its percentage, is tinted by the source that wins
// the channel, and names both for a screen reader and in its tooltip.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace varnok {

struct GridLevels {
  static constexpr int kChannels = 512;
  static constexpr int kNoSource = -1;
  std::array<std::uint8_t, kChannels> levels{};
  // Per channel, the index into `sources` of the source whose level is shown,
  // or kNoSource where nobody sends the channel.
  std::array<int, kChannels> winners{};
  std::vector<QString> sources;

  GridLevels() { winners.fill(kNoSource); }
};

class LevelGridModel final : public QAbstractTableModel {
 public:
  static constexpr int kColumns = 32;
  static constexpr int kRows = GridLevels::kChannels / kColumns;

  using QAbstractTableModel::QAbstractTableModel;

  void Show(GridLevels shown);
  const GridLevels& shown() const { return shown_; }

  // 1..512 for a cell, 0 outside the grid.
  static int ChannelAt(const QModelIndex& index);
  QModelIndex IndexOf(int channel) const;
  // "255 100%" as the cell shows it, on two lines.
  static QString CellText(std::uint8_t level);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  GridLevels shown_;
};

}  // namespace varnok
