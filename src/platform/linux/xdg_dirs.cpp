/*
 * Builds the folder paths from the environment without creating them or looking for them on disk;
 * the configuration and data folders share base_dir and its fallback to the home folder.
 */
#include "platform/linux/xdg_dirs.h"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "core/data_dir.h"

namespace parlavo::platform::linux {

namespace {

// Unset, empty and relative values all give null. The pointer leads into the environment, so
// callers copy it at once.
char const* absolute_variable(char const* name)
{
    char const* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

// Fails only when both the variable and the home folder are missing. A home of /home/user with
// `.config` gives /home/user/.config.
Result<std::filesystem::path> base_dir(char const* variable, std::filesystem::path const& under_home)
{
    if (char const* value = absolute_variable(variable))
        return std::filesystem::path(value);
    auto const home = core::home_dir();
    if (home.empty())
        return make_error(core::IoError::custom(fmt::format("{} is not set and no home folder is known", variable)));
    return home / under_home;
}

}

Result<std::filesystem::path> xdg_config_home() { return base_dir("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> xdg_data_home()
{
    return base_dir("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

Result<std::filesystem::path> xdg_runtime_dir()
{
    if (char const* value = absolute_variable("XDG_RUNTIME_DIR"))
        return std::filesystem::path(value);
    return make_error(core::IoError::custom("XDG_RUNTIME_DIR is not set to an absolute path, so this session has no "
                                            "private runtime folder for the single-instance socket"));
}

}
