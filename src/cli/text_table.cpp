/*
 * Lays out rows as aligned text in two passes: the first cuts long cells and finds each column's
 * width, the second pads and joins. It works on a copy, as cutting changes the cells.
 */
#include "cli/text_table.h"

#include <algorithm>

#include "common/display_text.h"

namespace varnok::cli {

namespace {

std::size_t At(const std::vector<std::size_t>& values, std::size_t i) {
  return i < values.size() ? values[i] : 0;
}

}  // namespace

std::string TextTable(const std::vector<std::vector<std::string>>& rows,
                      const TableLayout& layout) {
  std::vector<std::vector<std::string>> cells = rows;
  std::size_t columns = 0;
  for (const auto& row : cells) columns = std::max(columns, row.size());
  std::vector<std::size_t> widths(columns, 0);
  for (auto& row : cells) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (const std::size_t limit = At(layout.limits, i); limit != 0) {
        row[i] = CutToWidth(row[i], limit);
      }
      // With 4 columns, the second cell of a two-cell row counts as width 0 here, so a long remark
      // does not stretch column 2.
      const bool spans = i + 1 == row.size() && row.size() < columns;
      widths[i] = std::max(
          {widths[i], spans ? std::size_t{0} : DisplayWidth(row[i]), At(layout.minimums, i)});
    }
  }
  std::string table;
  for (const auto& row : cells) {
    std::string line = layout.indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) {
        // Only cells measured in the first pass are padded, so the subtraction cannot go below
        // zero.
        line += std::string(widths[i] - DisplayWidth(row[i]), ' ') + layout.gap;
      }
    }
    table += line + "\n";
  }
  return table;
}

}  // namespace varnok::cli
