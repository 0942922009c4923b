#include "ui/chosen_interface_setting.h"

#include <QSettings>
#include <QString>

namespace varnok {
namespace {

constexpr const char* kKey = "Network/Interface";

// Organisation and application both "Varnok": the file is Varnok/Varnok.conf.
QSettings UserSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Varnok", "Varnok");
}

}  // namespace

std::string LoadChosenInterface() { return UserSettings().value(kKey).toString().toStdString(); }

void SaveChosenInterface(const std::string& name) {
  QSettings settings = UserSettings();
  settings.setValue(kKey, QString::fromStdString(name));
  settings.sync();
}

}  // namespace varnok
