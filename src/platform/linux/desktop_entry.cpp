#include "platform/linux/desktop_entry.h"

#include <system_error>

#include <fmt/format.h>

namespace parlavo::platform::linux {

namespace {

std::string quoted_for_exec(std::string_view argument)
{
    std::string quoted = "\"";
    for (char const c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::string escaped_as_string_value(std::string_view text)
{
    std::string escaped;
    for (char const c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The keys every entry of ours has, then its own lines.
std::string application_entry(std::filesystem::path const& executable, std::string_view exec_arguments,
                              std::string_view own_lines)
{
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Parlavo\n"
                       "Exec={}{}\n"
                       "Terminal=false\n"
                       "{}",
                       desktop_exec_argument(executable.native()), exec_arguments, own_lines);
}

}

std::string desktop_exec_argument(std::string_view argument)
{
    return escaped_as_string_value(quoted_for_exec(argument));
}

std::string url_handler_desktop_entry(std::filesystem::path const& executable)
{
    return application_entry(executable, " %u", fmt::format("NoDisplay=true\nMimeType={};\n", url_scheme_mime_type));
}

std::string autostart_desktop_entry(std::filesystem::path const& executable)
{
    return application_entry(executable, "", "X-GNOME-Autostart-enabled=true\n");
}

Result<std::filesystem::path> current_executable_path()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return make_error(
            core::IoError::custom(fmt::format("Failed to find the program's own file: {}", error.message())));
    return path;
}

}
