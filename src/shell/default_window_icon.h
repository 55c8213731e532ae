#pragma once

#include "shell/application_context.h"

// The icon of every window that sets none (the main window and the recording overlay): a
// near-black rounded square on a transparent background, with an orange pulse line that
// runs into three short bars across its middle, the voice becoming text. Drawn in code, so
// the build carries no image file and the same pixels come out every time.
namespace parlavo::shell {

// 32 x 32, 8-bit RGBA, rows top to bottom.
WindowIcon draw_default_window_icon();

}
