/*
 * Keeps one interface name under a fixed key, opening the user's settings afresh for each call.
 */
#include "ui/chosen_interface_setting.h"

#include <QString>

#include "ui/user_settings.h"

namespace varnok {
namespace {

constexpr const char* kKey = "Network/Interface";

}  // namespace

std::string LoadChosenInterface() { return UserSettings().value(kKey).toString().toStdString(); }

void SaveChosenInterface(const std::string& name) {
  QSettings settings = UserSettings();
  settings.setValue(kKey, QString::fromStdString(name));
  // Writes it out now, not at a later event.
  settings.sync();
}

}  // namespace varnok
