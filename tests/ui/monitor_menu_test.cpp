// The "Monitor" menu in a menu bar like the main window's: its place before
// the help menu, its entry, and Ctrl+M.
#include "ui/monitor_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "support/window_driving.h"
#include "ui/ui_test_support.h"

// Qt's own way to offer a key press to the shortcuts first, as the window
// system's delivery does (exported by QtGui; its test library declares it so).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods,
                                               const QString& text = QString(),
                                               bool autorep = false, ushort count = 1);

namespace varnok {
namespace {

class MonitorMenuTest : public test::ApplicationTest {};

TEST_F(MonitorMenuTest, SitsBeforeTheHelpMenuAndOpensTheMonitorOnCtrlM) {
  QWidget window;
  auto* bar = new QMenuBar(&window);
  bar->addMenu(QStringLiteral("&File"));
  bar->addMenu(QStringLiteral("?"));
  int opened = 0;
  MonitorMenu menu(*bar, [&] { ++opened; });
  QStringList titles;
  for (QAction* action : bar->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&Monitor", "?"}));
  ASSERT_EQ(menu.menu()->actions().size(), 1);
  EXPECT_EQ(menu.menu()->actions()[0]->text(), "DMX Monitor…");
  EXPECT_EQ(menu.showAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));

  menu.showAction()->trigger();
  EXPECT_EQ(opened, 1);

  // The key as the window system brings it, with the menu closed.
  window.show();
  window.activateWindow();
  ASSERT_TRUE(
      driving::WaitUntil([&] { return window.isActiveWindow(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(qt_sendShortcutOverrideEvent(&window, 0, Qt::Key_M, Qt::ControlModifier));
  EXPECT_EQ(opened, 2);
}

}  // namespace
}  // namespace varnok
