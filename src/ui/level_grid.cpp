/*
 * Builds the grid widget: a table over model_, with a row of source labels underneath. Show()
 * passes new levels to the model and rebuilds the legend only if the sources differ. Selection
 * runs both ways, as ChosenChannels() reads it, Choose() sets it, and a change from either side
 * reaches chosenChanged.
 */
#include "ui/level_grid.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/level_cell_delegate.h"
#include "ui/source_colors.h"

namespace varnok {

LevelGrid::LevelGrid(QWidget* parent) : QWidget(parent) {
  table_ = new QTableView(this);
  // Must come before the connect below, since setModel() gives the view the selection model whose
  // signal is used.
  table_->setModel(&model_);
  table_->setItemDelegate(new LevelCellDelegate(table_));
  table_->setAccessibleName(QStringLiteral("Levels"));
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  // Fixed cells as wide as "100%" and two lines high: the grid never
  // relayouts while levels move.
  const QFontMetrics metrics(table_->font());
  const int width = metrics.horizontalAdvance(QStringLiteral("100%")) + 6;
  const int height = 2 * metrics.lineSpacing() + 4;
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->horizontalHeader()->setDefaultSectionSize(width);
  table_->horizontalHeader()->setMinimumSectionSize(width);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(height);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // The callback is looked up at each change, so it may be assigned after construction or left
    // empty.
    if (chosenChanged) chosenChanged(ChosenChannels());
  });

  auto* legendBox = new QWidget(this);
  legendRow_ = new QHBoxLayout(legendBox);
  legendRow_->setContentsMargins(0, 0, 0, 0);
  // This stretch stays the last item and keeps the labels to the left. FillLegend() relies on it:
  // with two labels the row holds 3 items, and the next label goes in at index 2.
  legendRow_->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_, 1);
  layout->addWidget(legendBox);
}

void LevelGrid::Show(GridLevels shown) {
  // Compared before the move below, which leaves `shown` without its contents. Levels arrive often
  // and sources seldom change, so the labels are mostly left alone.
  if (shown.sources != legendShown_) FillLegend(shown.sources);
  model_.Show(std::move(shown));
}

void LevelGrid::FillLegend(const std::vector<QString>& sources) {
  // Deleting a widget also takes it out of its layout, so only the stretch remains.
  for (QLabel* label : legendLabels_) delete label;
  legendLabels_.clear();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    auto* label = new QLabel(sources[i], this);
    const int index = static_cast<int>(i);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    // The same index and tint function as the model uses for a winner's cells, which is what makes
    // the legend match the grid.
    palette.setColor(QPalette::Window, SourceTint(index));
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setFrameShape(QFrame::Box);
    label->setMargin(2);
    label->setAccessibleDescription(QStringLiteral("Source %1 of the legend").arg(index + 1));
    // Before the stretch at the end.
    legendRow_->insertWidget(legendRow_->count() - 1, label);
    legendLabels_.push_back(label);
  }
  legendShown_ = sources;
}

std::vector<int> LevelGrid::ChosenChannels() const {
  std::vector<int> channels;
  for (const QModelIndex& index : table_->selectionModel()->selectedIndexes()) {
    const int channel = LevelGridModel::ChannelAt(index);
    if (channel != 0) channels.push_back(channel);
  }
  // selectedIndexes() promises no order, so the ascending order comes from this sort.
  std::sort(channels.begin(), channels.end());
  return channels;
}

// Replaces the selection in a single select() call, so listeners are not told once per channel.
// Channels outside 1..512 are skipped, and an empty list clears the selection.
void LevelGrid::Choose(const std::vector<int>& channels) {
  QItemSelection selection;
  for (int channel : channels) {
    const QModelIndex index = model_.IndexOf(channel);
    if (index.isValid()) selection.select(index, index);
  }
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

}  // namespace varnok
