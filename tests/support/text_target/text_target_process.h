#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/result.h"

// The GTK text target (parlavo_text_target) as a child process of a test: started with its
// fields' initial state, asked what its fields hold, and ended when the object goes away
// (terminated, then killed if it lingers, and always reaped). Every wait is bounded.
// One test thread uses an object.
namespace parlavo::testing {

class TextTargetProcess {
public:
    enum class Widget { Entry, View };

    struct Options {
        std::string entry_text;
        std::string view_text;
        Widget focus = Widget::Entry;
        int caret = 0;                                 // characters
        std::optional<std::pair<int, int>> selection;  // characters; the caret is at .second
        bool password = false;
        bool read_only = false;
    };

    struct Contents {
        std::string entry;
        std::string view;
        bool operator==(Contents const&) const = default;
    };

    // Starts the program and waits until its window is active, the window manager names it the
    // active window (what a program asking which window is in front finds) and the chosen
    // widget has the focus.
    static Result<std::unique_ptr<TextTargetProcess>> start(
        Options const& options, std::chrono::milliseconds ready_limit = std::chrono::seconds(10));

    ~TextTargetProcess();
    TextTargetProcess(TextTargetProcess const&) = delete;
    TextTargetProcess& operator=(TextTargetProcess const&) = delete;

    // The program's executable, as the desktop names it for its windows.
    static std::string program_path();

    std::int64_t pid() const { return m_pid; }
    Result<Contents> contents(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Moves the focus to `widget` and waits until the program has done it.
    Result<void> focus(Widget widget, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The names of the keys pressed in its window since it started ("Control_L", "v").
    Result<std::vector<std::string>> key_presses(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The X window id of its window.
    Result<std::uint64_t> window_id(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // When a field's text last changed, on this process's steady clock (the system's
    // monotonic clock, shared by every process); none before the first change.
    Result<std::optional<std::chrono::steady_clock::time_point>> last_change(
        std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    TextTargetProcess(pid_t pid, int to_child, int from_child);
    Result<void> send(std::string const& line);
    Result<std::string> read_line(std::chrono::milliseconds limit);

    pid_t m_pid;
    int m_to_child;
    int m_from_child;
    std::string m_buffered;
};

}
