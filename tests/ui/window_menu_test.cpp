// The menus that open the other windows, in a menu bar like the main
// window's: their place before the help menu, their entry and their key.
#include "ui/window_menu.h"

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

class WindowMenuTest : public test::ApplicationTest {};

// Each menu sits before the help menu and opens its window from its entry
// and from its key, as the window system brings the key with the menu closed.
TEST_F(WindowMenuTest, SitsBeforeTheHelpMenuAndOpensItsWindowOnItsKey) {
  const struct {
    const WindowMenuWords& words;
    const char* title;
    const char* entry;
    Qt::Key key;
  } cases[] = {
      {kRigMenu, "&Rig", "Show Rig…", Qt::Key_R},
      {kMonitorMenu, "&Monitor", "DMX Monitor…", Qt::Key_M},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    QWidget window;
    auto* bar = new QMenuBar(&window);
    bar->addMenu(QStringLiteral("&File"));
    bar->addMenu(QStringLiteral("?"));
    int opened = 0;
    WindowMenu menu(*bar, c.words, [&] { ++opened; });
    QStringList titles;
    for (QAction* action : bar->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"&File", QString::fromUtf8(c.title), "?"}));
    ASSERT_EQ(menu.menu()->actions().size(), 1);
    EXPECT_EQ(menu.menu()->actions()[0]->text(), QString::fromUtf8(c.entry));
    EXPECT_EQ(menu.showAction()->shortcut(), QKeySequence(Qt::CTRL | c.key));

    menu.showAction()->trigger();
    EXPECT_EQ(opened, 1);

    window.show();
    window.activateWindow();
    ASSERT_TRUE(
        driving::WaitUntil([&] { return window.isActiveWindow(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(qt_sendShortcutOverrideEvent(&window, 0, c.key, Qt::ControlModifier));
    EXPECT_EQ(opened, 2);
  }
}

}  // namespace
}  // namespace varnok
