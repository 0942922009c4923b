/*
 * Draws a grid cell directly with a background fill and one drawText call, reading tint, text
 * colour and text from the model's roles. A cell that is neither selected nor tinted gets no fill
 * and shows the view's own background.
 */
#include "ui/level_cell_delegate.h"

#include <QBrush>
#include <QPainter>

namespace varnok {

void LevelCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const QVariant tint = index.data(Qt::BackgroundRole);
  if (selected) {
    painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
  } else if (tint.canConvert<QBrush>()) {
    painter->fillRect(option.rect, tint.value<QBrush>());
  }
  const QVariant foreground = index.data(Qt::ForegroundRole);
  // The selection overrides the model's text colour just as it overrides the tint, so the two
  // always match.
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                  : foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                    : option.palette.color(QPalette::Text));
  // Without Qt::TextSingleLine, drawText honours the newline that separates level and percentage.
  painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
}

}  // namespace varnok
