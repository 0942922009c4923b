// Rows of texts as columns that line up on a terminal, measured in
// characters, not bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varnok::cli {

struct TableLayout {
  std::vector<std::size_t> minimums;  // a column's width at least (none: 0)
  std::vector<std::size_t> limits;    // at most; a longer cell is cut with "…" (0: none)
  std::string gap = "  ";             // between columns
  std::string indent;                 // before each line
};

// One line a row, the first usually the titles. Each column is as wide as its
// widest cell within its minimum and limit; the last one is not padded. The
// last cell of a row shorter than the others runs on across the columns it
// lacks and widens none.
std::string TextTable(const std::vector<std::vector<std::string>>& rows,
                      const TableLayout& layout = {});

}  // namespace varnok::cli
