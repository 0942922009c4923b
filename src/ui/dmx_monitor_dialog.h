// The window's DMX monitor: every universe heard on the network in a table
// (sortable, filtered, conflicts marked), and for the selected universe its
// 512 levels tinted by the winning source, its sources, and a plot of the
// chosen channels over the last minute. Pause freezes what is shown; the
// listening goes on.
#pragma once

#include <QWidget>
#include <optional>

#include "monitor/dmx_monitor.h"
#include "rig/core/engine_clock.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QTableWidget;
class QTimer;

namespace varnok {

class DmxMonitorFeed;
class DmxUniverseTableModel;
class LevelGrid;
class LevelPlot;

class DmxMonitorDialog final : public QWidget {
 public:
  DmxMonitorDialog(DmxMonitorFeed& feed, QWidget* parent = nullptr);
  ~DmxMonitorDialog() override;

  // The tables once a second; the levels of the selected universe 25 times a
  // second, often enough to see two sources flicker.
  static constexpr int kTablesEveryMs = 1000;
  static constexpr int kLevelsEveryMs = 40;

  // What the timers do, now.
  void RefreshTables();
  void RefreshLevels();

  QTableView* universes() const { return universes_; }
  QSortFilterProxyModel* proxy() const { return proxy_; }
  const DmxUniverseTableModel& universeModel() const { return *model_; }
  QLineEdit* filter() const { return filter_; }
  QCheckBox* pauseBox() const { return pause_; }
  LevelGrid* grid() const { return grid_; }
  QTableWidget* sources() const { return sources_; }
  LevelPlot* plot() const { return plot_; }
  QLabel* statusLine() const { return status_; }

  struct Chosen {
    monitor::Protocol protocol;
    std::uint16_t number;
    friend bool operator==(const Chosen&, const Chosen&) = default;
  };
  std::optional<Chosen> chosen() const { return chosen_; }
  // Selects the universe's row (tests, and a row that moved on a refresh).
  void Choose(monitor::Protocol protocol, std::uint16_t number);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildLayout();
  void OnSelectionChanged();
  void OnPauseToggled(bool paused);
  void ShowSources(const monitor::UniverseView& universe);
  void SelectRowOfChosen();

  DmxMonitorFeed& feed_;
  DmxUniverseTableModel* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QTableView* universes_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QCheckBox* pause_ = nullptr;
  LevelGrid* grid_ = nullptr;
  QTableWidget* sources_ = nullptr;
  LevelPlot* plot_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* tablesTimer_ = nullptr;
  QTimer* levelsTimer_ = nullptr;
  std::optional<Chosen> chosen_;
  std::optional<monitor::MergedLevels> lastShown_;
  bool selecting_ = false;
};

}  // namespace varnok
