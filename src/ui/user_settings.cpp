#include "ui/user_settings.h"

namespace varnok {

// Organisation and application both "Varnok": the file is Varnok/Varnok.conf.
QSettings UserSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Varnok", "Varnok");
}

}  // namespace varnok
