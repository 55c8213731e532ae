#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_result.h"

namespace parlavo::platform {

// One monitor in physical pixels of the desktop's coordinate space.
struct Monitor {
    std::optional<std::string> name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;  // top-left corner; negative left of the primary monitor
    std::int32_t y = 0;
    double scale_factor = 1.0;
    bool operator==(Monitor const&) const = default;
};

struct PhysicalPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The mouse pointer and the monitors. Calls block briefly; any thread but the runtime's.
class DesktopGeometry {
public:
    virtual ~DesktopGeometry();

    virtual OsResult<PhysicalPoint> cursor_position() = 0;
    // Monitors in the window system's order.
    virtual OsResult<std::vector<Monitor>> available_monitors() = 0;
    // The primary monitor; none when the window system names none.
    virtual OsResult<std::optional<Monitor>> primary_monitor() = 0;
};

}
