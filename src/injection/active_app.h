#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foreground_window.h"

// The application a dictation writes into: the window in front when the hotkey was pressed
// (the target window), and the executable path of the process behind a window, which the
// pipeline calls the target application.
//
// One ActiveApp lives for the whole process, owned by the program's assembly; the recorded
// target window belongs to it. Every member blocks briefly on the window system, so callers
// on the runtime thread go through run_blocking; any other thread may call any member. The
// record is read and written under a lock that is never held across a window-system call,
// so a window recorded on one thread is seen by all.
namespace parlavo::injection {

// Whether a query of the window in front also records it as the target window.
enum class TargetCapture { Record, DoNotRecord };

class ActiveApp {
public:
    explicit ActiveApp(platform::ForegroundWindows& windows);
    ActiveApp(ActiveApp const&) = delete;
    ActiveApp& operator=(ActiveApp const&) = delete;

    // The executable path of the process that owns the window in front; none when no window
    // has the focus or its process cannot be read. Record belongs to the hotkey press alone:
    // the window is recorded even when its path cannot be read, and an empty desktop keeps
    // the previous record.
    std::optional<std::string> get_frontmost_app(TargetCapture capture);

    // Brings the recorded target window back to the front; true when the window manager put
    // it there.
    bool reactivate_target_window();

    // `target`, or none when it is this program's own executable: a dictation started over
    // our own window has nowhere to go.
    std::optional<std::string> drop_own_app(std::optional<std::string> target);

    // The process and the class of the recorded target window, while that window exists.
    std::optional<std::int64_t> target_process_id();
    std::optional<std::string> target_window_class();

private:
    std::optional<platform::WindowId> target_window() const;

    platform::ForegroundWindows& m_windows;
    mutable std::mutex m_mutex;
    std::optional<platform::WindowId> m_target_window;
};

}
