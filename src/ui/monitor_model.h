// The DMX monitor's model as the window's files include it: with Qt's
// keywords on, the macro `slots` would eat the model's field of that name.
#pragma once

#pragma push_macro("slots")
#undef slots
#include "monitor/dmx_monitor.h"  // IWYU pragma: export
#pragma pop_macro("slots")
