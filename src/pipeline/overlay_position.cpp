/*
 * Chooses a monitor and works out the overlay's top left corner on it in logical pixels. The
 * choice falls through three sources in order: the monitor under the pointer, the primary one,
 * then the first one listed. A query that fails counts as no answer and moves on to the next
 * source. Monitors and pointer are compared in physical pixels; the origin and size are divided by
 * the scale factor only once a monitor is chosen.
 */
#include "pipeline/overlay_position.h"

#include <optional>

#include "devlog/log.h"
#include "pipeline/detail/log_target.h"
#include "platform/desktop_geometry.h"
#include "runtime/thread_check.h"

namespace parlavo::pipeline {
namespace {

using detail::log_target;

// The overlay's size in logical pixels and the gap kept above the monitor's bottom edge.
constexpr double overlay_width = 138.0;
constexpr double overlay_height = 42.0;
constexpr double bottom_gap = 76.0;
constexpr core::LogicalPosition fallback_position{500.0, 800.0};

bool contains(platform::Monitor const& monitor, platform::PhysicalPoint point)
{
    // A signed 64-bit origin keeps a negative coordinate negative in the sums below. The far edges
    // are excluded: x = 1920 is outside a monitor spanning 0 to 1919 and inside one that starts at
    // 1920.
    auto const left = static_cast<std::int64_t>(monitor.x);
    auto const top = static_cast<std::int64_t>(monitor.y);
    return point.x >= left && point.x < left + monitor.width && point.y >= top && point.y < top + monitor.height;
}

std::optional<platform::Monitor> monitor_under_pointer(platform::DesktopGeometry& geometry)
{
    auto const pointer = geometry.cursor_position();
    if (!pointer.has_value())
        return std::nullopt;
    auto const monitors = geometry.available_monitors();
    if (!monitors.has_value())
        return std::nullopt;
    for (auto const& monitor : *monitors) {
        if (contains(monitor, *pointer))
            return monitor;
    }
    return std::nullopt;
}

std::optional<platform::Monitor> chosen_monitor(platform::DesktopGeometry& geometry)
{
    if (auto under = monitor_under_pointer(geometry))
        return under;
    if (auto primary = geometry.primary_monitor(); primary.has_value() && primary->has_value())
        return **primary;
    if (auto monitors = geometry.available_monitors(); monitors.has_value() && !monitors->empty())
        return monitors->front();
    return std::nullopt;
}

}

core::LogicalPosition overlay_position(platform::DesktopGeometry& geometry)
{
    PARLAVO_ASSERT_OFF_RUNTIME();
    auto const monitor = chosen_monitor(geometry);
    if (!monitor) {
        PLOG_WARN(log_target, "No monitor detected, using fallback position");
        return fallback_position;
    }
    auto const scale = monitor->scale_factor;
    auto const left = monitor->x / scale;
    auto const top = monitor->y / scale;
    auto const width = monitor->width / scale;
    auto const height = monitor->height / scale;
    // A 1920x1080 monitor at the origin with scale 1.25 is 1536x864 in logical pixels, so x = 768
    // - 69 = 699 and y = 864 - 42 - 76 = 746.
    core::LogicalPosition const position{left + width * 0.5 - overlay_width / 2,
                                         height + top - overlay_height - bottom_gap};
    PLOG_INFO(log_target, "Overlay position (Windows): ({}, {}) — monitor {}x{} scale={}", position.x, position.y,
              width, height, scale);
    return position;
}

}
