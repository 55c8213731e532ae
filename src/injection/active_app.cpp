/*
 * Remembers which window a dictation is meant for and answers later questions about it. A query
 * with Record stores the window's id; the other members copy that id out through target_window()
 * and ask the window system once the lock is released. Before a first recording there is no
 * target, and they return none or false.
 */
#include "injection/active_app.h"

#include "devlog/log.h"

namespace parlavo::injection {
namespace {

constexpr char const* active_app_log_target = "parlavo_lib::injection::active_app::windows";
constexpr char const* orchestrator_target = "parlavo_lib::pipeline::orchestrator";

}

ActiveApp::ActiveApp(platform::ForegroundWindows& windows)
    : m_windows(windows)
{
}

std::optional<std::string> ActiveApp::get_frontmost_app(TargetCapture capture)
{
    auto const window = m_windows.active_window();
    if (!window)
        return std::nullopt;
    if (capture == TargetCapture::Record) {
        std::lock_guard lock(m_mutex);
        m_target_window = *window;
    }
    // Asks about the local id, not the record, which another thread may have replaced since the
    // lock was released.
    return m_windows.executable_path(*window);
}

bool ActiveApp::reactivate_target_window()
{
    auto const window = target_window();
    if (!window) {
        PLOG_WARN(active_app_log_target, "No stored HWND to re-activate");
        return false;
    }
    return m_windows.activate(*window);
}

std::optional<std::string> ActiveApp::drop_own_app(std::optional<std::string> target)
{
    if (!target)
        return std::nullopt;
    if (target == m_windows.own_executable_path()) {
        PLOG_WARN(orchestrator_target, "start_recording: captured own bundle_id ({}), treating as None", *target);
        return std::nullopt;
    }
    return target;
}

std::optional<std::int64_t> ActiveApp::target_process_id()
{
    auto const window = target_window();
    // None makes the injector skip the accessibility insertion and paste through the clipboard.
    return window ? m_windows.process_id(*window) : std::nullopt;
}

std::optional<std::string> ActiveApp::target_window_class()
{
    auto const window = target_window();
    return window ? m_windows.window_class(*window) : std::nullopt;
}

std::optional<platform::WindowId> ActiveApp::target_window() const
{
    std::lock_guard lock(m_mutex);
    return m_target_window;
}

}
