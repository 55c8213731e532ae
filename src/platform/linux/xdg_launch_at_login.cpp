/*
 * Switches launch at login by writing or removing one desktop entry. Its presence on disk is the
 * whole state and nothing is cached, so a change made outside the program shows in the next
 * is_enabled.
 */
#include "platform/linux/xdg_launch_at_login.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/desktop_entry.h"
#include "platform/linux/detail/text_file.h"
#include "platform/linux/xdg_dirs.h"

namespace parlavo::platform::linux {

Result<std::unique_ptr<XdgLaunchAtLogin>> XdgLaunchAtLogin::create()
{
    ASSIGN_OR_RETURN(auto executable, current_executable_path());
    ASSIGN_OR_RETURN(auto config_home, xdg_config_home());
    return std::make_unique<XdgLaunchAtLogin>(std::move(executable), std::move(config_home));
}

XdgLaunchAtLogin::XdgLaunchAtLogin(std::filesystem::path executable, std::filesystem::path config_home)
    : m_executable(std::move(executable))
    , m_config_home(std::move(config_home))
{
}

// Writes the entry even when one exists, which brings an outdated executable path up to date.
Result<void> XdgLaunchAtLogin::enable_launch_at_login()
{
    return detail::replace_text_file(entry_path(), autostart_desktop_entry(m_executable));
}

Result<void> XdgLaunchAtLogin::disable_launch_at_login()
{
    auto const path = entry_path();
    // A missing entry counts as success, so disabling twice is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return make_error(
            core::IoError::custom(fmt::format("Failed to remove {}: {}", path.string(), std::strerror(errno))));
    return {};
}

Result<bool> XdgLaunchAtLogin::is_enabled()
{
    auto const path = entry_path();
    struct stat status { };
    if (::stat(path.c_str(), &status) == 0)
        return true;
    // Only a missing entry means disabled; other failures, such as a folder we may not search, are
    // reported. The content of the entry is not examined.
    if (errno == ENOENT)
        return false;
    return make_error(
        core::IoError::custom(fmt::format("Failed to inspect {}: {}", path.string(), std::strerror(errno))));
}

}
