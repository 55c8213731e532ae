#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

// The desktop entry files through which the desktop starts the program: one that receives
// links of the program's scheme and one that starts it at login. Both name this executable.
namespace parlavo::platform::linux {

inline constexpr std::string_view url_handler_desktop_id = "parlavo-url-handler.desktop";
inline constexpr std::string_view url_scheme_mime_type = "x-scheme-handler/parlavo";

// One argument of an Exec key: double-quoted with `"`, `` ` ``, `$` and `\` escaped, `%`
// doubled, and then written as a desktop-entry string value (whose own escapes come first when
// the file is read, hence four backslashes for one).
std::string desktop_exec_argument(std::string_view argument);

// The entry that opens "parlavo:" links: hidden from menus, the link passed as %u.
std::string url_handler_desktop_entry(std::filesystem::path const& executable);

// The entry of the desktop's autostart folder.
std::string autostart_desktop_entry(std::filesystem::path const& executable);

// The file of the running program, as the kernel knows it.
Result<std::filesystem::path> current_executable_path();

}
