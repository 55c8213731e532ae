/*
 * Checks how the foreground window is read, remembered as the target and brought back, using fake
 * windows with chosen process ids and executables. A recording read replaces the target when a
 * window is active; other reads leave it alone. Process id, window class and reactivation then
 * answer from that record, whatever window is in front. Dropping our own executable works on the
 * path passed in and needs no recorded window.
 */
#include "injection/active_app.h"

#include <gtest/gtest.h>

#include "support/fake_desktop.h"
#include "support/log_capture.h"

namespace parlavo::injection {
namespace {

using devlog::Level;
using parlavo::testing::FakeForegroundWindows;
using parlavo::testing::LogCapture;
using platform::WindowId;

constexpr WindowId editor{1};
constexpr WindowId sealed{2};  // a process whose executable cannot be read

struct ActiveAppTest : ::testing::Test {
    ActiveAppTest()
    {
        windows.add_window(editor, {.pid = 100, .executable = "/usr/bin/gedit", .window_class = "Gedit"});
        windows.add_window(sealed, {.pid = 200, .executable = std::nullopt, .window_class = "Vault"});
    }

    // Declared before the ActiveApp built over it, so it is constructed first and destroyed last.
    FakeForegroundWindows windows;
    ActiveApp app{windows};
};

TEST_F(ActiveAppTest, OnlyTheHotkeyPressRecordsTheTargetWindow)
{
    LogCapture logs;
    windows.set_active(editor);
    EXPECT_EQ(app.get_frontmost_app(TargetCapture::DoNotRecord), "/usr/bin/gedit");
    EXPECT_FALSE(app.reactivate_target_window());
    EXPECT_TRUE(logs.contains(Level::Warn, "No stored HWND to re-activate"));
    EXPECT_EQ(app.target_process_id(), std::nullopt);
    EXPECT_EQ(app.target_window_class(), std::nullopt);

    EXPECT_EQ(app.get_frontmost_app(TargetCapture::Record), "/usr/bin/gedit");
    // Later focus checks look at other windows without moving the record.
    windows.set_active(sealed);
    // The read follows the window now in front, whose path is unknown, while the target stays at
    // process 100.
    EXPECT_EQ(app.get_frontmost_app(TargetCapture::DoNotRecord), std::nullopt);
    EXPECT_EQ(app.target_process_id(), 100);
    EXPECT_EQ(app.target_window_class(), "Gedit");
    EXPECT_TRUE(app.reactivate_target_window());
    EXPECT_EQ(windows.activations(), std::vector<WindowId>{editor});
    EXPECT_EQ(windows.active_window(), editor);
}

TEST_F(ActiveAppTest, RecordsAWindowWhosePathCannotBeReadButNotAnEmptyDesktop)
{
    windows.set_active(sealed);
    // An unreadable path and an empty desktop both return nothing; only the process id shows that
    // this window was recorded.
    EXPECT_EQ(app.get_frontmost_app(TargetCapture::Record), std::nullopt);
    EXPECT_EQ(app.target_process_id(), 200);

    // With no active window a recording read keeps the earlier target instead of clearing it.
    windows.set_active(std::nullopt);
    EXPECT_EQ(app.get_frontmost_app(TargetCapture::Record), std::nullopt);
    EXPECT_EQ(app.target_process_id(), 200);
}

TEST_F(ActiveAppTest, ARefusedActivationReportsFalse)
{
    windows.set_active(editor);
    (void)app.get_frontmost_app(TargetCapture::Record);
    windows.set_refuse_activation(true);
    EXPECT_FALSE(app.reactivate_target_window());
}

TEST_F(ActiveAppTest, DropsOnlyOurOwnExecutable)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> own;
        std::optional<std::string> target;
        std::optional<std::string> kept;
    };
    // The whole path is compared, not the file name, and an unknown own path drops nothing.
    Case const cases[] = {
        {"no target", "/usr/bin/parlavo", std::nullopt, std::nullopt},
        {"our own window", "/usr/bin/parlavo", "/usr/bin/parlavo", std::nullopt},
        {"another application", "/usr/bin/parlavo", "/usr/bin/gedit", "/usr/bin/gedit"},
        {"same name elsewhere", "/usr/bin/parlavo", "/opt/parlavo/parlavo", "/opt/parlavo/parlavo"},
        {"own path unknown", std::nullopt, "/usr/bin/parlavo", "/usr/bin/parlavo"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        windows.set_own_executable(c.own);
        EXPECT_EQ(app.drop_own_app(c.target), c.kept);
        // A row without a target also keeps nothing, but nothing was dropped, so no warning is
        // expected.
        bool const dropped = c.target && !c.kept;
        EXPECT_EQ(
            logs.contains(Level::Warn, "start_recording: captured own bundle_id (/usr/bin/parlavo), treating as None"),
            dropped);
        // Reading the first record is valid only when the warning was logged.
        if (dropped)
            EXPECT_EQ(logs.records().front().target, "parlavo_lib::pipeline::orchestrator");
    }
}

}
}
