// The start-up reference: a bare Qt 6 dialog with as many widgets of the same
// kinds as the settings window, at the same size and font, with no logic, no
// socket and no settings file. startup_bench starts it and varnok the same
// way and compares their start-up time, peak memory and idle CPU.
//
// Widgets, as in the settings window: a menu bar with two menus of one item,
// a client area with a drawing layer, 21 push buttons (3 hidden), 11 line
// edits, 23 labels, 4 editable combo boxes, 6 check boxes, 8 vertical sliders,
// 3 group boxes and 2 spin arrows of two tool buttons each.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <algorithm>

#include "ui/shown_report.h"

namespace {

constexpr int kWidth = 756;  // the settings window's size in the offscreen platform
constexpr int kHeight = 626;

// Places widgets left to right in rows, like a form.
class Placer {
 public:
  template <typename Widget>
  Widget* Add(Widget* widget, int width, int height) {
    if (x_ + width > kWidth - 10) {
      x_ = 10;
      y_ += rowHeight_ + 6;
      rowHeight_ = 0;
    }
    widget->setGeometry(x_, y_, width, height);
    x_ += width + 6;
    rowHeight_ = std::max(rowHeight_, height);
    return widget;
  }

 private:
  int x_ = 10;
  int y_ = 10;
  int rowHeight_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QDialog dialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  dialog.setFont(font);
  dialog.setWindowTitle(QStringLiteral("Bare dialog"));
  dialog.setFixedSize(kWidth, kHeight);

  auto* menuBar = new QMenuBar(&dialog);
  menuBar->setNativeMenuBar(false);
  menuBar->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Open"));
  menuBar->addMenu(QStringLiteral("?"))->addAction(QStringLiteral("About"));
  const int menuHeight = menuBar->sizeHint().height();
  menuBar->setGeometry(0, 0, kWidth, menuHeight);

  auto* client = new QWidget(&dialog);
  client->setGeometry(0, menuHeight, kWidth, kHeight - menuHeight);
  auto* layer = new QWidget(client);
  layer->resize(client->size());

  Placer place;
  for (int i = 0; i < 3; ++i) {
    place.Add(new QGroupBox(QStringLiteral("Group %1").arg(i), client), 230, 60)->lower();
  }
  for (int i = 0; i < 21; ++i) {
    auto* button = place.Add(new QPushButton(QStringLiteral("Button %1").arg(i), client), 90, 24);
    if (i >= 18) button->hide();
  }
  for (int i = 0; i < 11; ++i) place.Add(new QLineEdit(client), 90, 24);
  for (int i = 0; i < 23; ++i) {
    place.Add(new QLabel(QStringLiteral("Label %1").arg(i), client), 90, 16);
  }
  for (int i = 0; i < 4; ++i) {
    auto* list = place.Add(new QComboBox(client), 140, 24);
    list->setEditable(true);
    list->addItems({QStringLiteral("0 - one"), QStringLiteral("1 - two")});
  }
  for (int i = 0; i < 6; ++i) {
    place.Add(new QCheckBox(QStringLiteral("Check %1").arg(i), client), 80, 18);
  }
  for (int i = 0; i < 8; ++i) place.Add(new QSlider(Qt::Vertical, client), 24, 180);
  for (int i = 0; i < 2; ++i) {
    auto* arrows = place.Add(new QWidget(client), 20, 24);
    auto* up = new QToolButton(arrows);
    up->setArrowType(Qt::UpArrow);
    up->setGeometry(0, 0, 20, 12);
    auto* down = new QToolButton(arrows);
    down->setArrowType(Qt::DownArrow);
    down->setGeometry(0, 12, 20, 12);
  }
  layer->raise();

  varnok::ReportFirstShowIfAsked(dialog);
  return dialog.exec();
}
