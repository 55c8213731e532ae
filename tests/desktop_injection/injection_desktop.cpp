/*
 * Builds the desktop fixture and carries out the steps of a dictation for the tests. Both
 * injectors share one clipboard, keyboard and active-app record, and differ only in their
 * accessibility service. A test brings a target to the front, then presses the hotkey to record
 * that window, then injects; pressing earlier would record whichever window was in front before.
 */
#include "desktop_injection/injection_desktop.h"

#include <cstdlib>
#include <thread>

#include "injection/run_injection.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"

namespace parlavo::desktop_injection {

using parlavo::testing::eventually;

void DesktopInjectionTest::SetUp()
{
    DesktopTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the setup
    // would go on.
    if (IsSkipped())
        return;
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "no session bus: run the tests under scripts/test-env";
    auto clipboard = platform::linux::X11Clipboard::create();
    ASSERT_OK(clipboard);
    m_clipboard = std::move(*clipboard);
    m_accessible_injector =
        std::make_unique<injection::Injector>(*m_clipboard, m_keyboard, m_accessibility, m_active_app, desktop_timings);
    m_pasting_injector = std::make_unique<injection::Injector>(*m_clipboard, m_keyboard, m_no_accessibility,
                                                               m_active_app, desktop_timings);
    m_thread = std::make_unique<injection::InjectorThread>();
}

// Returns null if the target fails to start or is not in front within five seconds. The checks are
// EXPECTs because a fatal ASSERT needs a void function, so callers must test the pointer.
std::unique_ptr<TextTargetProcess> DesktopInjectionTest::start_target(TextTargetProcess::Options const& options)
{
    auto started = TextTargetProcess::start(options);
    EXPECT_OK(started);
    if (!started.has_value())
        return nullptr;
    auto target = std::move(*started);
    bool const in_front = eventually(
        [&] {
            auto const window = m_windows.active_window();
            // No active window counts as not yet in front, and the poll goes on.
            return window && m_windows.process_id(*window) == target->pid();
        },
        5s);
    EXPECT_TRUE(in_front) << "the window manager did not put the text target in front";
    return in_front ? std::move(target) : nullptr;
}

bool DesktopInjectionTest::accessible_field_reads(std::string const& text)
{
    return eventually([&] { return m_accessibility.focused_element_text() == text; }, 10s);
}

std::optional<std::string> DesktopInjectionTest::press_hotkey()
{
    // With DoNotRecord the path would still come back, but the target window recorded earlier
    // would stay in place.
    return m_active_app.get_frontmost_app(injection::TargetCapture::Record);
}

Result<void> DesktopInjectionTest::inject(Through through, std::string text, std::optional<std::string> target)
{
    auto& injector = through == Through::Accessibility ? *m_accessible_injector : *m_pasting_injector;
    return parlavo::testing::run_awaitable(
        injection::run_injection(*m_thread, injector, std::move(text), std::move(target)), 30s);
}

}
