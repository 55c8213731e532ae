#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace parlavo::platform {

// A top-level window of the desktop, as the window system names it (an X11 window id).
struct WindowId {
    std::uint64_t value = 0;
    bool operator==(WindowId const&) const = default;
};

// The window the user is working in, and the process behind it. Every call asks the window
// system afresh and blocks briefly; any thread may call, but never the runtime thread
// (callers go through run_blocking there). Failures read as "none": a window that vanished
// or a process whose executable cannot be read is simply not known.
class ForegroundWindows {
public:
    virtual ~ForegroundWindows();

    // The window that has the focus now.
    virtual std::optional<WindowId> active_window() = 0;
    // The id of the process that owns `window`.
    virtual std::optional<std::int64_t> process_id(WindowId window) = 0;
    // The full path of the executable of the process that owns `window`.
    virtual std::optional<std::string> executable_path(WindowId window) = 0;
    // The window's class (the class part of WM_CLASS), for choosing how to paste into it.
    virtual std::optional<std::string> window_class(WindowId window) = 0;
    // Asks the window manager to bring `window` to the front and give it the focus; true
    // when the window was seen in front within a short time.
    virtual bool activate(WindowId window) = 0;
    // The full path of this program's own executable, spelled as executable_path spells it.
    virtual std::optional<std::string> own_executable_path() = 0;
};

}
