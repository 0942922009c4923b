// A spin button without a companion field: an upper and a lower arrow that
// report steps of +1 and -1. The Up and Down keys step it too once a click
// has given it the focus; Tab never stops on it.
#pragma once

#include <QWidget>

class QToolButton;

namespace varnok {

class SpinArrows final : public QWidget {
  Q_OBJECT

 public:
  explicit SpinArrows(QWidget* parent = nullptr);

  QToolButton* upArrow() const { return up_; }
  QToolButton* downArrow() const { return down_; }

 signals:
  void Stepped(int direction);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace varnok
