/*
 * Turns a URI into a command and starts it as a separate process. command_for decides what may be
 * opened: web and mail links go to xdg-open, the listed settings pages to the GNOME settings
 * program, and anything else is refused. spawn_detached receives the command as a list of
 * arguments, so the URI stays a single argument and is not parsed by a shell on the way.
 */
#include "platform/linux/xdg_system_handler.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace parlavo::platform::linux {

namespace {

constexpr std::string_view settings_program = "gnome-control-center";

struct SettingsPage {
    std::string_view uri;
    std::string_view panel;
};

constexpr std::array settings_pages{
    SettingsPage{"ms-settings:privacy-microphone", "sound"},
    SettingsPage{"ms-settings:easeofaccess", "universal-access"},
};

bool has_control_character(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would count as
        // below 0x20 without the cast.
        auto const byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

std::string lower_ascii(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// Empty and relative entries are skipped, as their meaning depends on the current folder: of
// `/usr/bin::bin` only /usr/bin is searched.
bool is_on_path(std::string_view program)
{
    char const* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "";
    while (!dirs.empty()) {
        auto const end = dirs.find(':');
        auto const dir = dirs.substr(0, end);
        if (dir.starts_with('/') && ::access(fmt::format("{}/{}", dir, program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string_view::npos)
            break;
        dirs.remove_prefix(end + 1);
    }
    return false;
}

// Starts the program without waiting for it. It gets a session of its own and default signal
// handling, so that it outlives us and does not inherit what our threads block.
Result<void> spawn_detached(std::vector<std::string> const& command)
{
    // The pointers lead into the strings of `command`, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (auto const& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // The mask and defaults set above take effect only through their flags here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // The error comes back as the return value, not in errno. Success means that the program was
    // started; how it ends is not reported.
    int const code = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (code != 0)
        return make_error(core::IoError::from_errno(code));

    // Deliberately detached: it only waits for this child, which ends on its own.
    std::thread([pid] {
        // Without this wait the ended child would remain a zombie for as long as we run. A signal
        // can interrupt the wait, which is then repeated.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return {};
}

}

Result<std::vector<std::string>> XdgSystemHandler::command_for(std::string_view uri)
{
    if (has_control_character(uri))
        return make_error(core::IoError::custom("Refused to open a link that contains control characters"));
    auto const colon = uri.find(':');
    // Without a colon the scheme is empty and matches no branch, so `colon + 1` is not reached
    // with npos. A bare `https:` is refused because nothing follows the colon.
    auto const scheme = lower_ascii(uri.substr(0, colon == std::string_view::npos ? 0 : colon));
    if ((scheme == "http" || scheme == "https" || scheme == "mailto") && colon + 1 < uri.size())
        return std::vector<std::string>{"xdg-open", std::string(uri)};
    if (scheme == "ms-settings") {
        // Unlike the scheme, the whole URI is compared with its case: `MS-Settings:easeofaccess`
        // gets this far but matches no page.
        auto const page = std::find_if(settings_pages.begin(), settings_pages.end(),
                                       [&](SettingsPage const& known) { return known.uri == uri; });
        if (page == settings_pages.end())
            return make_error(core::IoError::custom("Refused to open an unknown settings page"));
        // Checked beforehand so that a desktop without the program gets a clear message instead of
        // a spawn error.
        if (!is_on_path(settings_program))
            return make_error(core::IoError::custom("No settings application on this desktop"));
        return std::vector<std::string>{std::string(settings_program), std::string(page->panel)};
    }
    return make_error(core::IoError::custom("Refused to open the link: only http, https and mailto links are opened"));
}

Result<void> XdgSystemHandler::open_with_system_handler(std::string_view uri)
{
    ASSIGN_OR_RETURN(auto const command, command_for(uri));
    return spawn_detached(command);
}

}
