// Draws the rig table's progress cells as progress bars while an upgrade
// runs; the cell's text ("42 %", then the result) stays what a screen
// reader reads.
#pragma once

#include <QStyledItemDelegate>

namespace varnok {

class RigProgressDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace varnok
