/*
 * Adds a menu with one action ahead of the bar's last menu and calls the given function when the
 * action is triggered.
 */
#include "ui/rig_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace varnok {

RigMenu::RigMenu(QMenuBar& bar, std::function<void()> showRig) : QObject(&bar) {
  menu_ = new QMenu(QStringLiteral("&Rig"), &bar);
  const QList<QAction*> menus = bar.actions();
  // An empty bar gives a null position, and insertMenu then appends the menu.
  bar.insertMenu(menus.isEmpty() ? nullptr : menus.last(), menu_);
  show_ = menu_->addAction(QStringLiteral("Show Rig…"));
  show_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  // The shortcut works wherever the main window has the focus, menu closed.
  show_->setShortcutContext(Qt::WindowShortcut);
  if (QWidget* window = bar.parentWidget()) window->addAction(show_);
  connect(show_, &QAction::triggered, this, [showRig = std::move(showRig)] { showRig(); });
}

}  // namespace varnok
