/*
 * Adds a one-entry menu ahead of the bar's last menu and routes its action, by click or by
 * shortcut, to the caller's function.
 */
#include "ui/window_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace varnok {

WindowMenu::WindowMenu(QMenuBar& bar, const WindowMenuWords& words, std::function<void()> show)
    : QObject(&bar) {
  menu_ = new QMenu(QString::fromUtf8(words.title), &bar);
  const QList<QAction*> menus = bar.actions();
  // On an empty bar the null position makes insertMenu append the menu at the end.
  bar.insertMenu(menus.isEmpty() ? nullptr : menus.last(), menu_);
  show_ = menu_->addAction(QString::fromUtf8(words.action));
  show_->setShortcut(QKeySequence(words.shortcut));
  // The shortcut works wherever the main window has the focus, menu closed.
  show_->setShortcutContext(Qt::WindowShortcut);
  if (QWidget* window = bar.parentWidget()) window->addAction(show_);
  connect(show_, &QAction::triggered, this, [show = std::move(show)] { show(); });
}

}  // namespace varnok
