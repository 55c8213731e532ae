#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_desktop_geometry.h"
#include "platform/linux/x11_foreground_windows.h"
#include "platform/linux/x11_keyboard.h"
#include "support/result_assertions.h"
#include "support/scoped_env.h"

namespace parlavo::platform::linux {
namespace {

using ::testing::HasSubstr;

// A session without an X server (a console, a Wayland session without XWayland): every
// facility says so or knows nothing, and none takes the process down.
TEST(X11WithoutDisplay, FacilitiesFailWithAReasonOrReadAsNone)
{
    testing::ScopedEnv no_display("DISPLAY", nullptr);

    X11Keyboard keyboard;
    auto const synthesizer = keyboard.create_synthesizer();
    ASSERT_ERROR(synthesizer);
    EXPECT_THAT(synthesizer.error(), HasSubstr("DISPLAY"));

    auto const clipboard = X11Clipboard::create();
    ASSERT_ERROR(clipboard);
    EXPECT_THAT(clipboard.error(), HasSubstr("DISPLAY"));

    X11DesktopGeometry geometry;
    EXPECT_ERROR(geometry.cursor_position());
    EXPECT_ERROR(geometry.available_monitors());
    EXPECT_ERROR(geometry.primary_monitor());

    X11ForegroundWindows windows;
    EXPECT_EQ(windows.active_window(), std::nullopt);
    EXPECT_EQ(windows.process_id(WindowId{1}), std::nullopt);
    EXPECT_FALSE(windows.activate(WindowId{1}));
    // Our own path needs no display.
    EXPECT_TRUE(windows.own_executable_path().has_value());
}

}
}
