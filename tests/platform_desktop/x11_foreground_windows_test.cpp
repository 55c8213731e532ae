/*
 * Opens windows on the test display and checks which one is reported as active, what process,
 * executable and class belong to it, and whether another can be brought to the front. The window
 * manager acts in its own time, so bring_up() waits until a new window is active before a test
 * relies on it. Windows that cannot be activated or have no local process must give false or no
 * value.
 */
#include "platform/linux/x11_foreground_windows.h"

#include <memory>

#include <unistd.h>

#include "support/desktop_test_client.h"

namespace parlavo::platform::linux {
namespace {

using testing::eventually;
using testing::TestWindow;
using testing::WindowSetup;

class X11ForegroundWindowsTest : public testing::DesktopTest {
protected:
    // Maps `window` and waits until the window manager has made it the active one.
    void bring_up(TestWindow& window)
    {
        window.map();
        ASSERT_TRUE(eventually([&] { return m_windows.active_window() == WindowId{window.id()}; }))
            << "the window manager did not activate the new window";
    }

    X11ForegroundWindows m_windows;
};

TEST_F(X11ForegroundWindowsTest, ActiveWindowNamesOurProcessExecutableAndClass)
{
    TestWindow window(*m_display, {.window_class = "ParlavoForeground"});
    bring_up(window);

    // This process created the window, so the process id and executable found through it have to
    // be our own.
    auto const active = m_windows.active_window();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(m_windows.process_id(*active), ::getpid());
    auto const own = m_windows.own_executable_path();
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(own->starts_with("/")) << *own;
    EXPECT_TRUE(own->ends_with("/platform_desktop_tests")) << *own;
    // The own-identity check compares the two as texts.
    EXPECT_EQ(m_windows.executable_path(*active), own);
    EXPECT_EQ(m_windows.window_class(*active), "ParlavoForeground");
}

TEST_F(X11ForegroundWindowsTest, ActivateBringsEachWindowToTheFront)
{
    TestWindow first(*m_display, {.window_class = "ParlavoFirst"});
    TestWindow second(*m_display, {.window_class = "ParlavoSecond"});
    bring_up(first);
    // Leaves `second` in front, so activating `first` has to change something, and so does going
    // back.
    bring_up(second);

    // There is no wait before the next check: a true result has to mean that the window is active
    // already.
    EXPECT_TRUE(m_windows.activate(WindowId{first.id()}));
    EXPECT_EQ(m_windows.active_window(), WindowId{first.id()});
    EXPECT_TRUE(m_windows.activate(WindowId{second.id()}));
    EXPECT_EQ(m_windows.active_window(), WindowId{second.id()});
}

TEST_F(X11ForegroundWindowsTest, ActivationThatCannotHappenIsFalseWithinItsLimit)
{
    struct Case {
        std::string_view name;
        bool destroyed;
    };
    Case const cases[] = {
        {.name = "window never shown", .destroyed = false},
        {.name = "window gone", .destroyed = true},
    };
    // A known window in front shows that a failed activation leaves the active window as it was.
    TestWindow front(*m_display, {});
    bring_up(front);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Created but not mapped, so the window exists on the server without being shown, unless
        // the case destroys it as well.
        TestWindow window(*m_display, {});
        if (c.destroyed)
            window.destroy();
        auto const start = std::chrono::steady_clock::now();
        EXPECT_FALSE(m_windows.activate(WindowId{window.id()}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(m_windows.active_window(), WindowId{front.id()});
    }
}

TEST_F(X11ForegroundWindowsTest, WindowsWithoutAProcessOfOursReadAsNone)
{
    struct Case {
        std::string_view name;
        WindowSetup setup;
        bool destroyed = false;
        std::optional<std::string> window_class;
    };
    Case const cases[] = {
        {.name = "no process id", .setup = {.window_class = "NoPid", .with_pid = false}, .window_class = "NoPid"},
        // Its process id is one of the other machine: reading /proc here would name some
        // unrelated local program.
        {.name = "shown from another machine",
         .setup = {.window_class = "Remote", .client_machine = "elsewhere.invalid"},
         .window_class = "Remote"},
        {.name = "window gone", .setup = {}, .destroyed = true, .window_class = std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(*m_display, c.setup);
        if (c.destroyed)
            window.destroy();
        // For the destroyed window the server answers with an error, which Xlib's default handler
        // would turn into the end of the process. Here it has to read as no value.
        WindowId const id{window.id()};
        EXPECT_EQ(m_windows.process_id(id), std::nullopt);
        EXPECT_EQ(m_windows.executable_path(id), std::nullopt);
        // The class is a property of the window itself, so it is known even where no process can
        // be named.
        EXPECT_EQ(m_windows.window_class(id), c.window_class);
    }
}

}
}
