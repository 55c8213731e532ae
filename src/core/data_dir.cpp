/*
 * Works out where the application's data lives from the environment, with the password database as
 * the fallback for the home folder; it only builds paths and creates nothing on disk.
 */
#include "core/data_dir.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace parlavo::core {

std::filesystem::path home_dir()
{
    // An empty HOME fails the '/' test as well, so it falls through to the password entry.
    if (char const* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    if (passwd const* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

StoreResult<std::filesystem::path> default_data_dir()
{
    // XDG base directories must be absolute: a relative value is invalid and ignored.
    if (char const* data_home = std::getenv("XDG_DATA_HOME"); data_home != nullptr && data_home[0] == '/')
        return std::filesystem::path(data_home) / app_identifier;
    auto const home = home_dir();
    if (home.empty())
        return store_error("Failed to find the data folder: no home folder is known");
    return home / ".local" / "share" / app_identifier;
}

}
