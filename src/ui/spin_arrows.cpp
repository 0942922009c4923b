/*
 * Turns clicks on two stacked arrows, and the Up and Down keys, into one signal, Stepped.
 */
#include "ui/spin_arrows.h"

#include <QKeyEvent>
#include <QToolButton>

namespace varnok {
namespace {

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType type, const QString& name) {
  auto* arrow = new QToolButton(parent);
  arrow->setArrowType(type);
  // Holding an arrow down keeps emitting clicked, and so keeps stepping.
  arrow->setAutoRepeat(true);
  // The arrow refuses the focus, so a click hands it to the SpinArrows around it, whose
  // keyPressEvent then gets the keys.
  arrow->setFocusPolicy(Qt::NoFocus);
  arrow->setAccessibleName(name);
  return arrow;
}

}  // namespace

SpinArrows::SpinArrows(QWidget* parent)
    : QWidget(parent),
      up_(MakeArrow(this, Qt::UpArrow, QStringLiteral("Up"))),
      down_(MakeArrow(this, Qt::DownArrow, QStringLiteral("Down"))) {
  setFocusPolicy(Qt::ClickFocus);
  connect(up_, &QToolButton::clicked, this, [this] { emit Stepped(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { emit Stepped(-1); });
}

void SpinArrows::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      emit Stepped(+1);
      break;
    case Qt::Key_Down:
      emit Stepped(-1);
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

void SpinArrows::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // With an odd height the lower arrow takes the extra pixel: 21 splits into 10 and 11.
  const int upperHeight = height() / 2;
  up_->setGeometry(0, 0, width(), upperHeight);
  down_->setGeometry(0, upperHeight, width(), height() - upperHeight);
}

}  // namespace varnok
