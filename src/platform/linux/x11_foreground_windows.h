#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/foreground_window.h"

namespace parlavo::platform::linux {

class X11Display;

// The foreground window of an X11 desktop, as the window manager publishes it (EWMH): the
// root window's _NET_ACTIVE_WINDOW, the window's _NET_WM_PID and the process's executable
// from /proc. Without a window manager that keeps these properties, no window is known.
//
// Holds one connection, opened on first use and shared by every call under a lock, so any
// thread but the runtime's may call.
class X11ForegroundWindows final : public ForegroundWindows {
public:
    static constexpr std::chrono::milliseconds default_activation_limit{200};

    explicit X11ForegroundWindows(std::chrono::milliseconds activation_limit = default_activation_limit);
    ~X11ForegroundWindows() override;

    std::optional<WindowId> active_window() override;
    std::optional<std::int64_t> process_id(WindowId window) override;
    std::optional<std::string> executable_path(WindowId window) override;
    std::optional<std::string> window_class(WindowId window) override;
    bool activate(WindowId window) override;
    std::optional<std::string> own_executable_path() override;

private:
    X11Display* display();
    std::optional<WindowId> read_active_window(X11Display& display);
    std::optional<std::int64_t> read_process_id(X11Display& display, WindowId window);
    unsigned long time_window(X11Display& display);

    std::chrono::milliseconds m_activation_limit;
    std::mutex m_mutex;
    std::unique_ptr<X11Display> m_display;
    unsigned long m_time_window = 0;
};

}
