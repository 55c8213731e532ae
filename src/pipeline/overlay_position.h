#pragma once

#include "core/events.h"

namespace parlavo::platform {
class DesktopGeometry;
}

namespace parlavo::pipeline {

// Where the recording overlay goes: centred at the bottom of the monitor under the mouse
// pointer, clear of the task bar; the primary monitor when the pointer's cannot be told,
// and a fixed point when the desktop names no monitor at all. Blocking (it asks the window
// system); never on the runtime thread.
core::LogicalPosition overlay_position(platform::DesktopGeometry& geometry);

}
