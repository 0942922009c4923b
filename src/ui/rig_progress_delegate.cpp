/*
 * Paints a cell as a progress bar when the model gives a valid percent for it, and as an ordinary
 * cell otherwise.
 */
#include "ui/rig_progress_delegate.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include "ui/rig_table_model.h"

namespace varnok {

void RigProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const QVariant percent = index.data(RigTableModel::kPercentRole);
  if (!percent.isValid()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionProgressBar bar;
  // One pixel stays free on each side, so bars in adjacent rows do not touch.
  bar.rect = option.rect.adjusted(1, 1, -1, -1);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = percent.toInt();
  bar.text = index.data().toString();
  bar.textVisible = true;
  bar.state = option.state | QStyle::State_Horizontal;
  QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
}

}  // namespace varnok
