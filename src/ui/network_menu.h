// The "Network" menu: "All interfaces" and one item per interface that can
// carry a broadcast ("eth1 10.1.0.1/24"), read afresh each time the menu
// opens, so a cable plugged in later appears. Picking an item tells the
// transport where broadcasts go and stores the choice for the next run.
#pragma once

#include <QObject>
#include <string>

class QMenu;
class QMenuBar;

namespace varnok {

class UdpTransport;

class NetworkMenu final : public QObject {
 public:
  // Puts the menu into the bar, before its last menu (the help menu "?").
  NetworkMenu(QMenuBar& bar, UdpTransport& transport);

  QMenu* menu() const { return menu_; }

  static constexpr const char* kAllInterfaces = "All interfaces";

 private:
  void Fill();
  void Choose(const std::string& name);

  UdpTransport& transport_;
  QMenu* menu_ = nullptr;
};

}  // namespace varnok
