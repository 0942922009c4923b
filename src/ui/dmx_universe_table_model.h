// The DMX monitor's table of universes, one row per universe heard: its
// protocol, number, state, sources, packets per second, sequence errors,
// malformed datagrams and when it was last heard. Rows in conflict are
// marked in red, and say why in a tooltip and to a screen reader. Sorting
// reads numbers, not texts.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "monitor/dmx_monitor.h"

namespace varnok {

class DmxUniverseTableModel final : public QAbstractTableModel {
 public:
  enum Column {
    kProtocol,
    kUniverse,
    kState,
    kSources,
    kRate,
    kSequenceErrors,
    kMalformed,
    kLastSeen,
    kColumnCount
  };

  using QAbstractTableModel::QAbstractTableModel;

  // The universes as the monitor sees them at `now`; rows that stay keep
  // their place, so a selection survives.
  void Show(std::vector<monitor::UniverseView> universes, monitor::Clock::time_point now);
  const std::vector<monitor::UniverseView>& universes() const { return universes_; }
  // The row of a universe, or -1.
  int RowOf(monitor::Protocol protocol, std::uint16_t number) const;

  // Art-Net "0:1:2 (18)" (net:sub:universe and the port-address), sACN "18".
  static QString UniverseText(monitor::Protocol protocol, std::uint16_t number);
  static QString StateText(monitor::UniverseState state);

  static constexpr int kSortRole = Qt::UserRole;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QVariant Display(const monitor::UniverseView& universe, int column) const;
  QVariant SortKey(const monitor::UniverseView& universe, int column) const;

  std::vector<monitor::UniverseView> universes_;
  monitor::Clock::time_point now_{};
};

}  // namespace varnok
