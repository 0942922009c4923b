// The DMX monitor's model, its listener and the sACN codec as the window's
// files include them: with Qt's keywords on, the macro `slots` would eat their fields of
// that name.
#pragma once

#pragma push_macro("slots")
#undef slots
#include "monitor/dmx_monitor.h"       // IWYU pragma: export
#include "monitor/monitor_listener.h"  // IWYU pragma: export
#include "sacn/sacn_frames.h"          // IWYU pragma: export
#pragma pop_macro("slots")
