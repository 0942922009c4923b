/*
 * Rebuilds its items from the current interface list at each opening, while the choice itself is
 * kept by the transport. A picked item carries its interface name to Choose, where the empty name
 * stands for all interfaces.
 */
#include "ui/network_menu.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "app/udp_transport.h"
#include "net/network_interfaces.h"
#include "ui/chosen_interface_setting.h"

namespace varnok {

NetworkMenu::NetworkMenu(QMenuBar& bar, UdpTransport& transport)
    : QObject(&bar), transport_(transport) {
  menu_ = new QMenu(QStringLiteral("Network"), &bar);
  const QList<QAction*> menus = bar.actions();
  bar.insertMenu(menus.isEmpty() ? nullptr : menus.last(), menu_);
  connect(menu_, &QMenu::aboutToShow, this, [this] { Fill(); });
}

void NetworkMenu::Fill() {
  menu_->clear();
  auto* group = new QActionGroup(menu_);
  group->setExclusive(true);
  const std::vector<NetworkInterface> interfaces = BroadcastInterfaces(ReadNetworkInterfaces());
  // A chosen interface that is not up now is not used: all interfaces are.
  const std::vector<NetworkInterface> used =
      ChosenInterfaces(interfaces, transport_.ChosenInterface());
  // The name test matters when a single interface is up: with eth0 alone up and eth1 chosen, the
  // size is 1 but the names differ, so "All interfaces" gets the check.
  const bool all = used.size() != 1 || used.front().name != transport_.ChosenInterface();

  auto add = [&](const QString& text, const std::string& name, bool checked) {
    QAction* item = menu_->addAction(text);
    item->setCheckable(true);
    item->setChecked(checked);
    group->addAction(item);
    // The name is captured by value, since the interface list is gone when the item is picked.
    connect(item, &QAction::triggered, this, [this, name] { Choose(name); });
  };
  add(QString::fromLatin1(kAllInterfaces), std::string(), all);
  for (const NetworkInterface& interface : interfaces) {
    add(QString::fromStdString(InterfaceLabel(interface)), interface.name,
        !all && interface.name == transport_.ChosenInterface());
  }
}

void NetworkMenu::Choose(const std::string& name) {
  transport_.ChooseInterface(name);
  SaveChosenInterface(name);
}

}  // namespace varnok
