#pragma once

#include <optional>
#include <string>

// How a window of the program looks and behaves when the shell creates it: the main window
// from the built-in configuration, the recording overlay from start-up code. Sizes are
// logical pixels.
namespace parlavo::shell {

struct WindowSpec {
    std::string label;
    // A path of the embedded web files ("index.html", "overlay.html").
    std::string url;
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool visible = true;
    bool center = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool transparent = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    // False: the window never takes the keyboard focus, not even when clicked.
    bool focusable = true;
    bool zoom_hotkeys_enabled = false;
    bool drag_drop_enabled = true;
    // True: the web view draws without GL when the desktop's GL renders on the CPU (llvmpipe
    // and the like). A small page animated every frame then costs its web process about half
    // as much rasterised directly as composited through the software GL. The page loads once
    // the renderer is known.
    bool avoid_software_gl = false;
};

}
