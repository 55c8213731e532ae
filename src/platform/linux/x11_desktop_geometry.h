#pragma once

#include <memory>
#include <mutex>

#include "platform/desktop_geometry.h"

namespace parlavo::platform::linux {

class X11Display;

// The pointer and the monitors of an X11 desktop: monitors as XRandR lists them (the
// server's own monitor objects, with their names and the primary flag). X11 has no
// per-monitor scale factor; desktops scale fonts through Xft.dpi, which says nothing
// reliable about pixels, so every monitor reports 1.0.
//
// Holds one connection, opened on first use and shared by every call under a lock, so any
// thread but the runtime's may call.
class X11DesktopGeometry final : public DesktopGeometry {
public:
    X11DesktopGeometry();
    ~X11DesktopGeometry() override;

    OsResult<PhysicalPoint> cursor_position() override;
    OsResult<std::vector<Monitor>> available_monitors() override;
    OsResult<std::optional<Monitor>> primary_monitor() override;

private:
    struct Listed {
        std::vector<Monitor> monitors;
        std::optional<std::size_t> primary;
    };

    OsResult<X11Display*> display();
    OsResult<Listed> list_monitors();

    std::mutex m_mutex;
    std::unique_ptr<X11Display> m_display;
};

}
