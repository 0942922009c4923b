// The user's settings file of the window (~/.config/Varnok/Varnok.conf),
// apart from Varnok.cfg, which keeps its two texts and nothing else.
#pragma once

#include <QSettings>

namespace varnok {

QSettings UserSettings();

}  // namespace varnok
