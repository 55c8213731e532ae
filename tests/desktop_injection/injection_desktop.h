#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "core/result.h"
#include "injection/active_app.h"
#include "injection/injector.h"
#include "injection/injector_thread.h"
#include "platform/linux/atspi_accessibility.h"
#include "support/accessibility_helper.h"
#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_foreground_windows.h"
#include "platform/linux/x11_keyboard.h"
#include "support/fake_desktop.h"
#include "support/text_target/text_target_process.h"
// Last: it brings Xlib, whose macros (None, Status) would break the headers above.
#include "support/desktop_test_client.h"

namespace parlavo::testing {

inline void PrintTo(TextTargetProcess::Contents const& contents, std::ostream* out)
{
    *out << "entry " << ::testing::PrintToString(contents.entry) << ", view "
         << ::testing::PrintToString(contents.view);
}

}

// The injection and the text capture as the program assembles them, with the real desktop
// facilities (X11 foreground window, XTest keys, our selection owner, AT-SPI), writing into
// the GTK text target, a program of its own on the test desktop.
namespace parlavo::desktop_injection {

using namespace std::chrono_literals;
using parlavo::testing::TextTargetProcess;
using Widget = TextTargetProcess::Widget;

// The shipped pauses, but a longer wait for the target to fetch the pasted text: the target
// shares a loaded machine with parallel builds and tests, and may take more than the
// shipped 400 ms to ask for the clipboard. Restoring the clipboard before it asked would
// paste the user's old content, which is not what these tests are about.
inline constexpr injection::Timings desktop_timings{.paste_settle = 2s};

// The text of the field a target starts with the focus in.
inline std::string focused_text(TextTargetProcess::Options const& options)
{
    return options.focus == Widget::Entry ? options.entry_text : options.view_text;
}

class DesktopInjectionTest : public parlavo::testing::DesktopTest {
protected:
    void SetUp() override;

    // Starts the text target and waits until the window manager has its window in front.
    std::unique_ptr<TextTargetProcess> start_target(TextTargetProcess::Options const& options);
    // True once the focused field reads as `text` through AT-SPI: a target that has just
    // started joins the accessibility registry a moment after its window shows.
    bool accessible_field_reads(std::string const& text);
    // What the hotkey press does: records the window in front as the target window and
    // returns its executable path.
    std::optional<std::string> press_hotkey();

    // The end of a dictation: `text` handed to the injector thread by run_injection and
    // its outcome awaited. `Through::Paste` gives the injector an accessibility service that
    // answers "unsupported", so the text goes through the clipboard.
    enum class Through { Accessibility, Paste };
    Result<void> inject(Through through, std::string text, std::optional<std::string> target);

    platform::linux::X11ForegroundWindows m_windows;
    platform::linux::X11Keyboard m_keyboard;
    std::unique_ptr<platform::linux::X11Clipboard> m_clipboard;
    // Longer limits than the shipped ones, for the same loaded machine.
    platform::linux::AtspiAccessibility m_accessibility{
        testing::test_atspi_timings({.call_limit = 3s, .search_limit = 6s}), testing::accessibility_helper_path};
    parlavo::testing::FakeAccessibility m_no_accessibility;
    injection::ActiveApp m_active_app{m_windows};

private:
    std::unique_ptr<injection::Injector> m_accessible_injector;
    std::unique_ptr<injection::Injector> m_pasting_injector;
    // Destroyed first: a job still running when a test gave up finishes before the
    // injectors it uses go away.
    std::unique_ptr<injection::InjectorThread> m_thread;
};

}
