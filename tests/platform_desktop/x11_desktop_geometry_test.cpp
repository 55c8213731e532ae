/*
 * Compares the reported monitors, primary monitor and cursor position with a test screen of 1920
 * by 1080 pixels. The tests change the server's state through m_display and call XSync, so that
 * the change is in force before m_geometry asks.
 */
#include "platform/linux/x11_desktop_geometry.h"

#include <memory>

#include "support/desktop_test_client.h"
#include "support/result_assertions.h"

#include <X11/extensions/Xrandr.h>

namespace parlavo::platform::linux {
namespace {

class X11DesktopGeometryTest : public testing::DesktopTest {
protected:
    // Names `output` the primary one (None: no primary), as a display settings tool does.
    void set_primary_output(RROutput output)
    {
        XRRSetOutputPrimary(m_display->get(), m_display->root(), output);
        XSync(m_display->get(), False);
    }

    // Gives None when the server lists no output, which the caller has to rule out. The id is a
    // plain number and stays valid after the resources are freed.
    RROutput first_output()
    {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_display->get(), m_display->root());
        RROutput const output = resources != nullptr && resources->noutput > 0 ? resources->outputs[0] : None;
        XRRFreeScreenResources(resources);
        return output;
    }

    X11DesktopGeometry m_geometry;
};

TEST_F(X11DesktopGeometryTest, MonitorsAreTheTestScreen)
{
    ASSERT_OK_AND_ASSIGN(auto const monitors, m_geometry.available_monitors());
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].name.has_value());
    EXPECT_EQ(monitors[0].width, 1920u);
    EXPECT_EQ(monitors[0].height, 1080u);
    EXPECT_EQ(monitors[0].x, 0);
    EXPECT_EQ(monitors[0].y, 0);
    EXPECT_EQ(monitors[0].scale_factor, 1.0);
}

TEST_F(X11DesktopGeometryTest, PrimaryMonitorIsTheOneTheServerNames)
{
    RROutput const output = first_output();
    ASSERT_NE(output, None);
    ASSERT_OK_AND_ASSIGN(auto const monitors, m_geometry.available_monitors());

    // A server that names no primary monitor is a success with no value, not an error.
    set_primary_output(None);
    ASSERT_OK_AND_ASSIGN(auto const unnamed, m_geometry.primary_monitor());
    EXPECT_EQ(unnamed, std::nullopt);

    set_primary_output(output);
    auto const named = m_geometry.primary_monitor();
    // Put back before the assertions, since a failing one leaves the test at once and the output
    // would stay primary for later tests.
    set_primary_output(None);
    ASSERT_OK(named);
    EXPECT_EQ(*named, monitors[0]);
}

TEST_F(X11DesktopGeometryTest, CursorIsWherePointerWasMoved)
{
    struct Case {
        std::string_view name;
        PhysicalPoint point;
    };
    // Pixels count from 0, so the last one is at 1919, 1079.
    Case const cases[] = {
        {.name = "inside", .point = {123, 456}},
        {.name = "top-left corner", .point = {0, 0}},
        {.name = "bottom-right corner", .point = {1919, 1079}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a source window and with the root as destination, the pointer goes to these root
        // coordinates from wherever it was.
        XWarpPointer(m_display->get(), None, m_display->root(), 0, 0, 0, 0, c.point.x, c.point.y);
        XSync(m_display->get(), False);
        ASSERT_OK_AND_ASSIGN(auto const cursor, m_geometry.cursor_position());
        EXPECT_EQ(cursor.x, c.point.x);
        EXPECT_EQ(cursor.y, c.point.y);
    }
}

}
}
