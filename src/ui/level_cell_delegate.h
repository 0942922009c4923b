// Paints a cell of the level grid: its tint (or the selection's colour) and
// its two lines of text, centred. The style's own item painting lays out
// text for every cell, too slow for 512 cells many times a second.
#pragma once

#include <QStyledItemDelegate>

namespace varnok {

class LevelCellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace varnok
