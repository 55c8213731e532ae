/*
 * Answers each query with fresh requests over one connection, so a changed monitor layout shows on
 * the next call. The public methods take m_mutex and then use display() or list_monitors(), which
 * rely on the caller holding it and must not lock it again, as std::mutex is not recursive.
 */
#include "platform/linux/x11_desktop_geometry.h"

#include <X11/extensions/Xrandr.h>

#include "platform/linux/x11_display.h"

namespace parlavo::platform::linux {

namespace {

// XRRGetMonitors returns its whole array as one allocation, so a single call frees every entry.
struct MonitorsDeleter {
    void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};

}

// Defaulted here because the header only forward-declares X11Display, and unique_ptr needs the
// complete type to destroy it.
X11DesktopGeometry::X11DesktopGeometry() = default;
X11DesktopGeometry::~X11DesktopGeometry() = default;

OsResult<X11Display*> X11DesktopGeometry::display()
{
    // A failed open leaves m_display empty, so the next call tries again. The returned pointer
    // stays owned by this object.
    if (!m_display) {
        auto opened = X11Display::open();
        if (!opened.has_value())
            return os_error(opened.error());
        m_display = std::move(*opened);
    }
    return m_display.get();
}

OsResult<PhysicalPoint> X11DesktopGeometry::cursor_position()
{
    std::lock_guard lock(m_mutex);
    auto x = display();
    if (!x.has_value())
        return os_error(x.error());
    Window root_return = None;
    Window child = None;
    int root_x = 0;
    int root_y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int buttons = 0;
    // False only means the pointer is on another screen of the display; its position on
    // that screen's root is still given, and the desktop is the first screen here.
    XQueryPointer((*x)->get(), (*x)->root(), &root_return, &child, &root_x, &root_y, &window_x, &window_y, &buttons);
    // Still None from its initialisation when the query got no answer.
    if (root_return == None)
        return os_error("the X server did not report the pointer");
    return PhysicalPoint{root_x, root_y};
}

OsResult<X11DesktopGeometry::Listed> X11DesktopGeometry::list_monitors()
{
    auto x = display();
    if (!x.has_value())
        return os_error(x.error());
    Display* d = (*x)->get();
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    // Version 1.5 gives 1 * 100 + 5 = 105 and passes; 1.4 gives 104 and is refused.
    if (!XRRQueryExtension(d, &event_base, &error_base) || !XRRQueryVersion(d, &major, &minor)
        || major * 100 + minor < 105)
        return os_error("the X server has no RandR 1.5 to list monitors with");

    int count = 0;
    // True asks for active monitors only.
    std::unique_ptr<XRRMonitorInfo, MonitorsDeleter> infos(XRRGetMonitors(d, (*x)->root(), True, &count));
    if (!infos)
        return os_error("the X server did not list its monitors");
    Listed listed;
    for (int i = 0; i < count; ++i) {
        XRRMonitorInfo const& info = infos.get()[i];
        Monitor monitor{.width = static_cast<std::uint32_t>(info.width),
                        .height = static_cast<std::uint32_t>(info.height),
                        .x = info.x,
                        .y = info.y};
        // A monitor without a name atom, or whose atom yields an empty string, keeps the default
        // name.
        if (info.name != None) {
            if (auto name = (*x)->atom_name(info.name); !name.empty())
                monitor.name = std::move(name);
        }
        // Taken before the push_back, so the size is the index this monitor is about to get: 1 for
        // the second one. If several are flagged, the first wins.
        if (info.primary && !listed.primary)
            listed.primary = listed.monitors.size();
        listed.monitors.push_back(std::move(monitor));
    }
    return listed;
}

OsResult<std::vector<Monitor>> X11DesktopGeometry::available_monitors()
{
    std::lock_guard lock(m_mutex);
    auto listed = list_monitors();
    if (!listed.has_value())
        return os_error(listed.error());
    return std::move(listed->monitors);
}

OsResult<std::optional<Monitor>> X11DesktopGeometry::primary_monitor()
{
    std::lock_guard lock(m_mutex);
    auto listed = list_monitors();
    if (!listed.has_value())
        return os_error(listed.error());
    // Having no primary monitor is a successful, empty answer, distinct from a failed listing.
    if (!listed->primary)
        return std::optional<Monitor>{};
    return std::optional<Monitor>(listed->monitors[*listed->primary]);
}

}
