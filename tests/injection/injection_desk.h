#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "injection/active_app.h"
#include "injection/injector.h"
#include "support/fake_desktop.h"

// A desktop of fakes with three windows, and an injector over it whose pauses are recorded
// instead of slept: each pause notes how many keys had been sent and what the clipboard held,
// so tests see where each pause falls without measuring time.
namespace parlavo::injection::testing {

using parlavo::testing::FakeAccessibility;
using parlavo::testing::FakeClipboard;
using parlavo::testing::FakeForegroundWindows;
using parlavo::testing::FakeKeyboard;
using platform::WindowId;
using namespace std::chrono_literals;

inline constexpr WindowId editor{1};
inline constexpr WindowId browser{2};
inline constexpr WindowId terminal{3};
inline constexpr std::int64_t editor_pid = 100;
inline std::string const editor_path = "/usr/bin/gedit";
inline std::string const browser_path = "/usr/bin/firefox";

// Distinct durations, so a recorded pause tells which one it was.
inline constexpr Timings test_timings{.clipboard_settle = 1ms,
                                      .before_keys = 2ms,
                                      .modifier_hold = 3ms,
                                      .paste_settle = 4ms,
                                      .after_late_reactivation = 5ms};

struct Pause {
    std::chrono::milliseconds duration;
    std::size_t keys_sent;
    platform::ClipboardContent clipboard;
};

inline std::vector<std::pair<std::string, std::string>> formats_of(platform::ClipboardContent const& content)
{
    std::vector<std::pair<std::string, std::string>> formats;
    for (auto const& format : content.formats)
        formats.emplace_back(format.type, format.data);
    return formats;
}

struct InjectionDesk {
    InjectionDesk()
    {
        windows.add_window(editor, {.pid = editor_pid, .executable = editor_path, .window_class = "Gedit"});
        windows.add_window(browser, {.pid = 200, .executable = browser_path, .window_class = "firefox"});
        windows.add_window(terminal, {.pid = 300, .executable = "/usr/bin/xterm", .window_class = "XTerm"});
        injector.set_sleep_for_testing([this](std::chrono::milliseconds duration) {
            {
                std::lock_guard lock(m_mutex);
                m_pauses.push_back({duration, keyboard.events().size(), clipboard.content()});
            }
            if (on_pause)
                on_pause(duration);
        });
    }

    // The hotkey is pressed over `window`: it becomes the target window.
    void press_hotkey_over(WindowId window)
    {
        windows.set_active(window);
        (void)active_app.get_frontmost_app(TargetCapture::Record);
    }

    std::vector<Pause> recorded_pauses() const
    {
        std::lock_guard lock(m_mutex);
        return m_pauses;
    }

    std::vector<std::chrono::milliseconds> pause_durations() const
    {
        std::vector<std::chrono::milliseconds> durations;
        for (auto const& pause : recorded_pauses())
            durations.push_back(pause.duration);
        return durations;
    }

    FakeForegroundWindows windows;
    FakeClipboard clipboard;
    FakeKeyboard keyboard;
    FakeAccessibility accessibility;
    ActiveApp active_app{windows};
    Injector injector{clipboard, keyboard, accessibility, active_app, test_timings};
    // Runs at each pause, after it was recorded: the desktop may change while the injector sleeps.
    std::function<void(std::chrono::milliseconds)> on_pause;

private:
    mutable std::mutex m_mutex;
    std::vector<Pause> m_pauses;
};

}
