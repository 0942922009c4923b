// The level grid as drawn: each cell's text, its tint by the winning source
// (read back from the painted pixels), its tooltip, and the legend.
#include "ui/level_grid.h"

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QTableView>

#include "ui/source_colors.h"
#include "ui/ui_test_support.h"

namespace varnok {
namespace {

// Fills a real grid widget with levels and winning sources, then checks both what its model
// reports and what is painted. PaintedTint finds a channel's cell through the model, grabs the
// table's viewport and reads one pixel near the corner. Channels count from 1, while the level and
// winner arrays count from 0. The remaining tests follow the legend as sources change, and the
// selection both as set by Choose and as changed in the table.
class LevelGridTest : public test::ApplicationTest {
 protected:
  // The colour painted just inside the cell's corner, clear of its text.
  static QColor PaintedTint(LevelGrid& grid, int channel) {
    QTableView* table = grid.table();
    const QRect cell = table->visualRect(grid.model().IndexOf(channel));
    const QImage picture = table->viewport()->grab().toImage();
    return picture.pixelColor(cell.topLeft() + QPoint(2, 2));
  }
};

TEST_F(LevelGridTest, CellsShowLevelAndPercentTintedByTheWinningSource) {
  LevelGrid grid;
  // The tint is read from a picture of the viewport alone, so the tested cells, down to channel
  // 512 in the last row and column, have to lie inside it.
  grid.resize(1400, 900);
  GridLevels shown;
  shown.sources = {"Console A", "Backup desk"};
  struct Case {
    int channel;
    std::uint8_t level;
    int winner;
    const char* text;
    const char* tooltip;
  };
  // Percentages are rounded, not cut off: 254 of 255 is 99.6 and shows as 100%, while 1 of 255 is
  // 0.4 and shows as 0%. Channels 2 and 100 are both at level 0 but differ in having a winner,
  // which shows that the tint and the tooltip's source follow the winner, not the level.
  const Case cases[] = {
      {1, 255, 0, "255\n100%", "Channel 1: 255 (100%) from Console A"},
      {2, 0, 1, "0\n0%", "Channel 2: 0 (0%) from Backup desk"},
      {33, 128, 1, "128\n50%", "Channel 33: 128 (50%) from Backup desk"},
      {511, 1, 0, "1\n0%", "Channel 511: 1 (0%) from Console A"},
      {512, 254, 0, "254\n100%", "Channel 512: 254 (100%) from Console A"},
      {100, 0, GridLevels::kNoSource, "0\n0%", "Channel 100: 0 (0%)"},
  };
  for (const Case& c : cases) {
    shown.levels[static_cast<std::size_t>(c.channel - 1)] = c.level;
    shown.winners[static_cast<std::size_t>(c.channel - 1)] = c.winner;
  }
  grid.Show(shown);
  grid.show();
  const QColor untinted = grid.table()->palette().color(QPalette::Base);
  for (const Case& c : cases) {
    const QModelIndex index = grid.model().IndexOf(c.channel);
    EXPECT_EQ(index.data().toString(), c.text) << c.channel;
    EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), c.tooltip) << c.channel;
    const QColor expected = c.winner == GridLevels::kNoSource ? untinted : SourceTint(c.winner);
    EXPECT_EQ(PaintedTint(grid, c.channel).name().toStdString(), expected.name().toStdString())
        << c.channel;
  }
  EXPECT_EQ(grid.model().rowCount(), 16);
  EXPECT_EQ(grid.model().columnCount(), 32);
  // Row headers give the first channel of the row: with 32 columns, row 1 starts at 33.
  EXPECT_EQ(grid.model().headerData(1, Qt::Vertical, Qt::DisplayRole).toInt(), 33);
  // If both sources had the same tint, the pixel checks above could not tell a wrong winner from
  // the right one.
  EXPECT_NE(SourceTint(0).name(), SourceTint(1).name());
}

TEST_F(LevelGridTest, TheLegendNamesEachSourceInItsTintAndFollowsTheSources) {
  LevelGrid grid;
  GridLevels shown;
  shown.sources = {"10.0.0.5 Console", "10.0.0.9"};
  grid.Show(shown);
  ASSERT_EQ(grid.legend().size(), 2u);
  for (int i = 0; i < 2; ++i) {
    QLabel* label = grid.legend()[static_cast<std::size_t>(i)];
    EXPECT_EQ(label->text(), shown.sources[static_cast<std::size_t>(i)]);
    EXPECT_EQ(label->palette().color(QPalette::Window).name().toStdString(),
              SourceTint(i).name().toStdString());
  }
  shown.sources = {"10.0.0.9"};
  grid.Show(shown);
  ASSERT_EQ(grid.legend().size(), 1u);
  EXPECT_EQ(grid.legend()[0]->text(), "10.0.0.9");
  // Searches all descendants of the grid, so a label dropped from legend() but still a child would
  // be counted.
  EXPECT_EQ(grid.findChildren<QLabel*>().size(), 1) << "the old labels are gone";
}

TEST_F(LevelGridTest, SelectedCellsAreTheChosenChannels) {
  LevelGrid grid;
  std::vector<std::vector<int>> told;
  grid.chosenChanged = [&](const std::vector<int>& channels) { told.push_back(channels); };
  // Given out of order on purpose; the channels come back ascending.
  grid.Choose({40, 1, 512});
  EXPECT_EQ(grid.ChosenChannels(), (std::vector<int>{1, 40, 512}));
  // Only the last notification is compared, so the grid may report more than once while a choice
  // is being made.
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), (std::vector<int>{1, 40, 512}));
  // Changes the selection through the table's own model rather than Choose; the earlier three
  // channels are cleared, leaving 7 alone.
  grid.table()->selectionModel()->select(grid.model().IndexOf(7),
                                         QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(told.back(), std::vector<int>{7});
}

}  // namespace
}  // namespace varnok
