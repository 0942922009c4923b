// The "Monitor" menu of the main window: "DMX Monitor…" (Ctrl+M) opens the
// window of what flows on the network, or brings it to the front.
#pragma once

#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace varnok {

class MonitorMenu final : public QObject {
 public:
  // Puts the menu into the bar, before its last menu (the help menu "?").
  MonitorMenu(QMenuBar& bar, std::function<void()> showMonitor);

  QMenu* menu() const { return menu_; }
  QAction* showAction() const { return show_; }

 private:
  QMenu* menu_ = nullptr;
  QAction* show_ = nullptr;
};

}  // namespace varnok
