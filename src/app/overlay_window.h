#pragma once

#include "shell/window_spec.h"

namespace parlavo::app {

// The recording overlay: a small bar that never takes the focus from the application the
// user dictates into, above every window and on every desktop, created hidden at start-up
// and never destroyed; the pipeline places, shows and hides it.
shell::WindowSpec overlay_window_spec();

}
