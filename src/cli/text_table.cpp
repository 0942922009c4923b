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
  std::vector<std::size_t> widths;
  for (auto& row : cells) {
    if (row.size() > widths.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (const std::size_t limit = At(layout.limits, i); limit != 0) {
        row[i] = CutToWidth(row[i], limit);
      }
      widths[i] = std::max({widths[i], DisplayWidth(row[i]), At(layout.minimums, i)});
    }
  }
  std::string table;
  for (const auto& row : cells) {
    std::string line = layout.indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) {
        line += std::string(widths[i] - DisplayWidth(row[i]), ' ') + layout.gap;
      }
    }
    table += line + "\n";
  }
  return table;
}

}  // namespace varnok::cli
