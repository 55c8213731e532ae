/*
 * Returns the overlay's window as plain data and creates nothing itself: 138 by 42, not resizable,
 * and without decorations or shadow, so that no frame shows around the transparent area.
 */
#include "app/overlay_window.h"

namespace parlavo::app {

shell::WindowSpec overlay_window_spec()
{
    return shell::WindowSpec{
        .label = "recording-overlay",
        .url = "overlay.html",
        .title = "Recording Overlay",
        .width = 138,
        .height = 42,
        .visible = false,
        .center = true,
        .resizable = false,
        .decorations = false,
        .shadow = false,
        .transparent = true,
        .always_on_top = true,
        .visible_on_all_workspaces = true,
        .skip_taskbar = true,
        .focusable = false,
        .avoid_software_gl = true,
    };
}

}
