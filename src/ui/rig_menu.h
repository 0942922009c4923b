// The "Rig" menu of the main window: "Show Rig…" (Ctrl+R) opens the rig
// window, or brings it to the front.
#pragma once

#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace varnok {

class RigMenu final : public QObject {
 public:
  // Puts the menu into the bar, before its last menu (the help menu "?").
  RigMenu(QMenuBar& bar, std::function<void()> showRig);

  QMenu* menu() const { return menu_; }
  QAction* showAction() const { return show_; }

 private:
  QMenu* menu_ = nullptr;
  QAction* show_ = nullptr;
};

}  // namespace varnok
