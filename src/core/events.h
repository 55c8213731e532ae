#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

// How the program's parts talk to the windows without knowing the shell: events with a JSON
// payload for the web pages (and in-process listeners), and the few window requests that
// account code makes (is the main window there, show it, focus it) and those of the
// recording overlay (is it shown, move it, hide it). The real shell
// implements both interfaces; tests use testing::RecordingEventSink
// (tests/support/recording_event_sink.h).
//
// Any thread may call any member; the shell hands the work to its own thread and returns
// without waiting for the pages.
namespace parlavo::core {

// A point in logical (scale-independent) pixels of the desktop, as windows are placed.
struct LogicalPosition {
    double x = 0.0;
    double y = 0.0;
    bool operator==(LogicalPosition const&) const = default;
};

// A window or event failure: a plain text that callers log or wrap into the AppError of
// their own subsystem.
struct ShellError {
    std::string message;
    bool operator==(ShellError const&) const = default;
};

using ShellResult = tl::expected<void, ShellError>;
template <typename T> using ShellValue = tl::expected<T, ShellError>;

class EventSink {
public:
    virtual ~EventSink() = default;

    // Sends `event` with `payload` to every window and to in-process listeners.
    virtual ShellResult emit_event(std::string_view event, nlohmann::json const& payload) = 0;
    // Sends `event` with `payload` to the window labelled `window` only.
    virtual ShellResult emit_event_to(std::string_view window, std::string_view event,
                                      nlohmann::json const& payload) = 0;
};

class WindowLookup {
public:
    virtual ~WindowLookup() = default;

    // Whether a window with this label exists (shown or hidden).
    virtual bool has_window(std::string_view label) const = 0;
    // Makes the window visible; it is not un-minimised.
    virtual ShellResult show_window(std::string_view label) = 0;
    virtual ShellResult focus_window(std::string_view label) = 0;
    // Whether the window is shown now.
    virtual ShellValue<bool> window_is_visible(std::string_view label) = 0;
    // Moves the window's top-left corner to `position`.
    virtual ShellResult window_set_position(std::string_view label, LogicalPosition position) = 0;
    virtual ShellResult window_hide(std::string_view label) = 0;
};

}
