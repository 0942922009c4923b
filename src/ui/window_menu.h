// A menu of the main window that opens one of the other windows, or brings it
// to the front: "Rig" → "Show Rig…" (Ctrl+R), "Monitor" → "DMX Monitor…"
// (Ctrl+M).
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace varnok {

struct WindowMenuWords {
  const char* title;   // the menu's, with its mnemonic
  const char* action;  // its one entry
  QKeyCombination shortcut;
};
inline constexpr WindowMenuWords kRigMenu{"&Rig", "Show Rig…", Qt::CTRL | Qt::Key_R};
inline constexpr WindowMenuWords kMonitorMenu{"&Monitor", "DMX Monitor…", Qt::CTRL | Qt::Key_M};

class WindowMenu final : public QObject {
 public:
  // Puts the menu into the bar, before its last menu (the help menu "?").
  WindowMenu(QMenuBar& bar, const WindowMenuWords& words, std::function<void()> show);

  QMenu* menu() const { return menu_; }
  QAction* showAction() const { return show_; }

 private:
  QMenu* menu_ = nullptr;
  QAction* show_ = nullptr;
};

}  // namespace varnok
