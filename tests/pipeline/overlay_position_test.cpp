/*
 * Checks overlay_position() on made-up desktops, where the pointer, the monitor list and the
 * primary monitor are each set by hand. The monitor is chosen in steps: the one under the pointer,
 * else the primary, else the first in the list, and with none at all the fixed point (500, 800).
 * The result is in logical coordinates, so a monitor's physical size is divided by its scale.
 */
#include "pipeline/overlay_position.h"

#include <gtest/gtest.h>

#include "support/fake_desktop.h"
#include "support/log_capture.h"

namespace parlavo::pipeline {
namespace {

using platform::Monitor;
using platform::PhysicalPoint;

// Position and size are in physical pixels; only scale turns them into the logical values that the
// expected positions use.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, double scale = 1.0)
{
    return {.name = std::nullopt, .width = width, .height = height, .x = x, .y = y, .scale_factor = scale};
}

struct PlacementCase {
    std::string_view name;
    std::optional<PhysicalPoint> pointer;
    std::vector<Monitor> monitors;
    std::optional<Monitor> primary;
    bool list_fails = false;
    core::LogicalPosition expected;
};

Monitor const primary_screen = monitor(0, 0, 1920, 1080);
Monitor const left_screen = monitor(-1280, 0, 1280, 1024);

// On a monitor, x is its left edge plus half its width minus 69, and y its bottom edge minus 42
// and 76. At 150 %, 2880x1800 becomes 1920x1200, giving 960 - 69 = 891 and 1200 - 118 = 1082.
// Right and bottom edges are exclusive: x = 0 is outside the screen spanning -1280 to 0, and y =
// 1080 outside one 1080 high. In the edge rows the primary is not the monitor a wrong edge test
// would pick, so a mistake changes the result.
PlacementCase const placement_cases[] = {
    {.name = "pointer on a monitor left of the primary",
     .pointer = PhysicalPoint{-600, 500},
     .monitors = {primary_screen, left_screen},
     .primary = primary_screen,
     .expected = {-1280 + 640 - 69, 1024 - 42 - 76}},
    {.name = "150 % monitor",
     .pointer = PhysicalPoint{100, 100},
     .monitors = {monitor(0, 0, 2880, 1800, 1.5)},
     .primary = monitor(0, 0, 2880, 1800, 1.5),
     .expected = {891, 1082}},
    {.name = "the column right of a monitor belongs to its neighbour",
     .pointer = PhysicalPoint{0, 500},
     .monitors = {left_screen, primary_screen},
     .primary = left_screen,
     .expected = {960 - 69, 1080 - 42 - 76}},
    {.name = "the row below every monitor falls back to the primary",
     .pointer = PhysicalPoint{100, 1080},
     .monitors = {primary_screen, left_screen},
     .primary = left_screen,
     .expected = {-1280 + 640 - 69, 1024 - 42 - 76}},
    {.name = "unreadable pointer takes the primary",
     .pointer = std::nullopt,
     .monitors = {left_screen, primary_screen},
     .primary = primary_screen,
     .expected = {960 - 69, 1080 - 42 - 76}},
    {.name = "no primary takes the first monitor",
     .pointer = std::nullopt,
     .monitors = {left_screen, primary_screen},
     .primary = std::nullopt,
     .expected = {-1280 + 640 - 69, 1024 - 42 - 76}},
    {.name = "no monitor at all",
     .pointer = PhysicalPoint{10, 10},
     .monitors = {},
     .primary = std::nullopt,
     .expected = {500, 800}},
    {.name = "failed monitor list with a primary",
     .pointer = PhysicalPoint{10, 10},
     .monitors = {left_screen},
     .primary = primary_screen,
     .list_fails = true,
     .expected = {960 - 69, 1080 - 42 - 76}},
};

TEST(OverlayPosition, BottomCentreOfTheMonitorUnderThePointer)
{
    for (auto const& c : placement_cases) {
        SCOPED_TRACE(c.name);
        testing::FakeDesktopGeometry geometry;
        geometry.set_cursor(c.pointer);
        geometry.set_monitors(c.monitors);
        geometry.set_primary(c.primary);
        // With the list failing, the monitors set above must not be used; the primary alone
        // decides.
        geometry.fail_monitor_list(c.list_fails);
        EXPECT_EQ(overlay_position(geometry), c.expected);
    }
}

TEST(OverlayPosition, LogsThePlacementAndWarnsWithoutMonitor)
{
    testing::LogCapture log;
    testing::FakeDesktopGeometry geometry;
    geometry.set_cursor(PhysicalPoint{100, 100});
    geometry.set_monitors({monitor(0, 0, 2880, 1800, 1.5)});
    (void)overlay_position(geometry);
    // The log gives the monitor's logical size, 1920x1200, not the physical 2880x1800.
    EXPECT_TRUE(
        log.contains(devlog::Level::Info, "Overlay position (Windows): (891, 1082) — monitor 1920x1200 scale=1.5"));

    // The pointer stays at (100, 100), so a readable pointer alone must not prevent the fallback.
    geometry.set_monitors({});
    // The outer parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(overlay_position(geometry), (core::LogicalPosition{500, 800}));
    EXPECT_TRUE(log.contains(devlog::Level::Warn, "No monitor detected, using fallback position"));
}

}
}
