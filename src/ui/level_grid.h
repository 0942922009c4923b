// The level grid of one universe: 512 cells (level and percentage, tinted
// by the winning source) and below them a legend naming each source in its
// colour. Selecting cells chooses the channels the level plot draws.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "ui/level_grid_model.h"

class QHBoxLayout;
class QLabel;
class QTableView;

namespace varnok {

class LevelGrid final : public QWidget {
 public:
  explicit LevelGrid(QWidget* parent = nullptr);

  void Show(GridLevels shown);

  QTableView* table() const { return table_; }
  const LevelGridModel& model() const { return model_; }
  // One label per source, in the order of the sources.
  std::vector<QLabel*> legend() const { return legendLabels_; }
  // The channels of the selected cells, 1..512, ascending.
  std::vector<int> ChosenChannels() const;
  void Choose(const std::vector<int>& channels);

  std::function<void(const std::vector<int>&)> chosenChanged;

 private:
  void FillLegend(const std::vector<QString>& sources);

  LevelGridModel model_;
  QTableView* table_ = nullptr;
  QHBoxLayout* legendRow_ = nullptr;
  std::vector<QLabel*> legendLabels_;
  std::vector<QString> legendShown_;
};

}  // namespace varnok
