#include "desktop_injection/injection_desktop.h"

#include "support/log_capture.h"
#include "support/result_assertions.h"

#include <X11/Xutil.h>

namespace parlavo::desktop_injection {
namespace {

using injection::TargetCapture;
using parlavo::testing::eventually;
using parlavo::testing::LogCapture;
using parlavo::testing::TestWindow;
using platform::WindowId;

class TargetWindowTest : public DesktopInjectionTest {
protected:
    // A window of the test's own process comes up and takes the focus, as a notification or
    // another application would while the user dictates.
    std::unique_ptr<TestWindow> take_focus()
    {
        auto window = std::make_unique<TestWindow>(*m_display, parlavo::testing::WindowSetup{.window_class = "Other"});
        window->map();
        EXPECT_TRUE(eventually([&] { return m_windows.active_window() == WindowId{window->id()}; }))
            << "the window manager did not activate the other window";
        return window;
    }
};

TEST_F(TargetWindowTest, HotkeyPressRecordsTheTargetProgram)
{
    auto target = start_target({.entry_text = "draft"});
    ASSERT_TRUE(target);

    EXPECT_EQ(press_hotkey(), TextTargetProcess::program_path());
    EXPECT_EQ(m_active_app.target_process_id(), target->pid());
    EXPECT_EQ(m_active_app.drop_own_app(TextTargetProcess::program_path()), TextTargetProcess::program_path());

    // A focus check in the middle of a dictation names the program now in front and leaves
    // the recorded window alone.
    auto const other = take_focus();
    EXPECT_EQ(m_active_app.get_frontmost_app(TargetCapture::DoNotRecord), m_windows.own_executable_path());
    EXPECT_EQ(m_active_app.target_process_id(), target->pid());
}

TEST_F(TargetWindowTest, TargetWindowComesBackToTheFront)
{
    enum class Away { BehindAnotherWindow, Minimised };
    struct Case {
        std::string_view name;
        Away away;
    };
    Case const cases[] = {
        {.name = "another window took the focus", .away = Away::BehindAnotherWindow},
        {.name = "the target was minimised", .away = Away::Minimised},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = start_target({.entry_text = "draft"});
        ASSERT_TRUE(target);
        ASSERT_OK_AND_ASSIGN(auto const target_window, target->window_id());
        (void)press_hotkey();
        std::unique_ptr<TestWindow> other;
        if (c.away == Away::BehindAnotherWindow) {
            other = take_focus();
        } else {
            XIconifyWindow(m_display->get(), target_window, DefaultScreen(m_display->get()));
            XSync(m_display->get(), False);
            ASSERT_TRUE(eventually([&] { return m_windows.active_window() != WindowId{target_window}; }));
        }

        EXPECT_TRUE(m_active_app.reactivate_target_window());
        EXPECT_EQ(m_windows.active_window(), WindowId{target_window});
    }
}

TEST_F(TargetWindowTest, HotkeyOverOurOwnWindowLeavesTheDictationWithoutTarget)
{
    auto const own = take_focus();
    LogCapture logs;

    EXPECT_EQ(m_active_app.drop_own_app(press_hotkey()), std::nullopt);
    EXPECT_TRUE(logs.contains(devlog::Level::Warn, "start_recording: captured own bundle_id"));
}

// The user switched windows between the hotkey press and the end of the dictation: the
// focused field is no longer the target's, so the text goes by paste, after the target
// window was brought back.
TEST_F(TargetWindowTest, InjectionBringsTheTargetBackWhenAnotherWindowTookTheFocus)
{
    auto target = start_target({.entry_text = "Dear ", .caret = 5});
    ASSERT_TRUE(target);
    ASSERT_TRUE(accessible_field_reads("Dear "));
    ASSERT_OK_AND_ASSIGN(auto const target_window, target->window_id());
    auto const path = press_hotkey();
    auto const other = take_focus();
    LogCapture logs;

    ASSERT_OK(inject(Through::Accessibility, "Ann", path));

    EXPECT_TRUE(logs.contains(devlog::Level::Warn, "[DIAG-14] FOCUS MISMATCH before paste!"));
    EXPECT_EQ(m_windows.active_window(), WindowId{target_window});
    ASSERT_OK_AND_ASSIGN(auto const contents, target->contents());
    EXPECT_EQ(contents.entry, "Dear Ann");
}

}
}
