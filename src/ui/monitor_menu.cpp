/*
 * Puts one menu with one action into an existing bar; the action, picked or reached by its
 * shortcut, runs the callback given at construction.
 */
#include "ui/monitor_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace varnok {

MonitorMenu::MonitorMenu(QMenuBar& bar, std::function<void()> showMonitor) : QObject(&bar) {
  menu_ = new QMenu(QStringLiteral("&Monitor"), &bar);
  const QList<QAction*> menus = bar.actions();
  // A null position appends, so an empty bar gets the menu at its end.
  bar.insertMenu(menus.isEmpty() ? nullptr : menus.last(), menu_);
  show_ = menu_->addAction(QStringLiteral("DMX Monitor…"));
  show_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  // The shortcut works wherever the main window has the focus, menu closed.
  show_->setShortcutContext(Qt::WindowShortcut);
  if (QWidget* window = bar.parentWidget()) window->addAction(show_);
  connect(show_, &QAction::triggered, this,
          [showMonitor = std::move(showMonitor)] { showMonitor(); });
}

}  // namespace varnok
