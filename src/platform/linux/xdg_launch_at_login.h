#pragma once

#include <filesystem>
#include <memory>

#include "platform/launch_at_login.h"

// Launch at login through the XDG autostart folder: the desktop starts every entry it finds in
// $XDG_CONFIG_HOME/autostart when the user logs in. Enabled means our entry is there. Blocking
// file work: call it off the runtime thread.
namespace parlavo::platform::linux {

class XdgLaunchAtLogin final : public platform::LaunchAtLogin {
public:
    // For this executable in the session's configuration folder.
    static Result<std::unique_ptr<XdgLaunchAtLogin>> create();

    XdgLaunchAtLogin(std::filesystem::path executable, std::filesystem::path config_home);

    Result<void> enable_launch_at_login() override;
    Result<void> disable_launch_at_login() override;
    Result<bool> is_enabled() override;

    std::filesystem::path entry_path() const { return m_config_home / "autostart" / "parlavo.desktop"; }

private:
    std::filesystem::path m_executable;
    std::filesystem::path m_config_home;
};

}
