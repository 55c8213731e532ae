#include "settings/detail/linux_apps.h"

#include <algorithm>

#include "platform/terminal_windows.h"
#include "settings/detail/app_table.h"
#include "text/lower_case.h"

namespace parlavo::settings::detail {
namespace {

using enum AppCategory;

// Lower case. Terminal emulators count as code editors; browsers fall to Other. Snap and
// Flatpak builds run the same executables, under /snap/... or /app/....
constexpr KnownApp executable_names[] = {
    {"viber", PersonalMessages},    // /opt/viber/Viber
    {"discord", PersonalMessages},  // /usr/share/discord/Discord
    {"skypeforlinux", PersonalMessages},
    {"telegram", PersonalMessages},          // the official build, /opt/Telegram/Telegram
    {"telegram-desktop", PersonalMessages},  // the distributions' build
    {"signal-desktop", PersonalMessages},
    {"wechat", PersonalMessages},
    {"zoom", WorkMessages},
    {"slack", WorkMessages},
    {"teams", WorkMessages},
    {"element-desktop", WorkMessages},
    {"mattermost-desktop", WorkMessages},
    {"ciscocollabhost", WorkMessages},  // Webex
    {"thunderbird", Email},
    {"thunderbird-bin", Email},
    {"code", CodeEditor},  // /usr/share/code/code
    {"code-insiders", CodeEditor},
    {"zed-editor", CodeEditor},
    {"atom", CodeEditor},
    {"sublime_text", CodeEditor},
    {"cursor", CodeEditor},
    {"windsurf", CodeEditor},
    {"antigravity", CodeEditor},
    {"idea", CodeEditor},  // the JetBrains IDEs' native launchers, which host the JVM
    {"pycharm", CodeEditor},
    {"clion", CodeEditor},
    {"goland", CodeEditor},
    {"webstorm", CodeEditor},
    {"phpstorm", CodeEditor},
    {"rider", CodeEditor},
    {"rustrover", CodeEditor},
    {"warp", CodeEditor},
    {"warp-terminal", CodeEditor},
    {"gnome-terminal-server", CodeEditor},  // every GNOME Terminal window belongs to it
    {"konsole", CodeEditor},
    {"xfce4-terminal", CodeEditor},
    {"xterm", CodeEditor},
    {"urxvt", CodeEditor},
    {"alacritty", CodeEditor},
    {"kitty", CodeEditor},
    {"tilix", CodeEditor},
    {"mate-terminal", CodeEditor},
    {"lxterminal", CodeEditor},
    {"qterminal", CodeEditor},
    {"wezterm-gui", CodeEditor},
    {"foot", CodeEditor},
    {"st", CodeEditor},
    {"lm-studio", AiChat},
    {"jan", AiChat},
};

// Compared exactly, as application ids are case-sensitive. The ids that macOS uses as well
// (org.telegram.desktop, dev.zed.Zed, com.jetbrains.CLion...) are in the bundle identifiers'
// table, which the classifier also compares with the window class.
constexpr KnownApp flatpak_ids[] = {
    {"com.discordapp.Discord", PersonalMessages},
    {"org.signal.Signal", PersonalMessages},
    {"com.viber.Viber", PersonalMessages},
    {"com.skype.Client", PersonalMessages},
    {"com.tencent.WeChat", PersonalMessages},
    {"com.slack.Slack", WorkMessages},
    {"im.riot.Riot", WorkMessages},  // Element
    {"us.zoom.Zoom", WorkMessages},
    {"com.mattermost.Desktop", WorkMessages},
    {"org.mozilla.Thunderbird", Email},
    {"net.thunderbird.Thunderbird", Email},
    {"com.visualstudio.code", CodeEditor},
    {"com.sublimetext.three", CodeEditor},
    {"io.atom.Atom", CodeEditor},
    {"com.jetbrains.IntelliJ-IDEA-Community", CodeEditor},
    {"com.jetbrains.IntelliJ-IDEA-Ultimate", CodeEditor},
    {"com.jetbrains.PyCharm-Community", CodeEditor},
    {"com.jetbrains.PyCharm-Professional", CodeEditor},
    {"com.jetbrains.GoLand", CodeEditor},
    {"com.jetbrains.Rider", CodeEditor},
    {"com.jetbrains.RustRover", CodeEditor},
};

// Lower case. The window class names the application where its executable does not: a
// program run by an interpreter (Terminator by python3, an IDE by java, an Electron
// application by the distribution's shared electron). Terminal emulators are known by class
// as a whole (platform/terminal_windows.h).
constexpr KnownApp window_classes[] = {
    {"discord", PersonalMessages},
    {"signal", PersonalMessages},
    {"telegramdesktop", PersonalMessages},
    {"slack", WorkMessages},
    {"element", WorkMessages},
    {"mattermost", WorkMessages},
    {"zoom", WorkMessages},
    {"thunderbird", Email},
    {"code", CodeEditor},
    {"code - insiders", CodeEditor},
    {"cursor", CodeEditor},
    {"sublime_text", CodeEditor},
    {"jetbrains-idea", CodeEditor},
    {"jetbrains-idea-ce", CodeEditor},
    {"jetbrains-pycharm", CodeEditor},
    {"jetbrains-pycharm-ce", CodeEditor},
    {"jetbrains-clion", CodeEditor},
    {"jetbrains-goland", CodeEditor},
    {"jetbrains-webstorm", CodeEditor},
    {"jetbrains-phpstorm", CodeEditor},
    {"jetbrains-rider", CodeEditor},
    {"jetbrains-rustrover", CodeEditor},
};

constexpr auto executables_by_length = by_length(executable_names);
constexpr auto flatpak_ids_by_length = by_length(flatpak_ids);
constexpr auto window_classes_by_length = by_length(window_classes);

static_assert(unique(executables_by_length) && unique(flatpak_ids_by_length) && unique(window_classes_by_length));
static_assert(std::none_of(std::begin(executable_names), std::end(executable_names),
                           [](KnownApp const& app) { return has_upper_case(app.name); }));
static_assert(std::none_of(std::begin(window_classes), std::end(window_classes),
                           [](KnownApp const& app) { return has_upper_case(app.name); }));

}

std::optional<AppCategory> linux_executable_category(std::string_view lower_name)
{
    return find(executables_by_length, lower_name);
}

std::optional<AppCategory> window_class_category(std::string_view window_class)
{
    if (auto const category = find(flatpak_ids_by_length, window_class))
        return category;
    if (platform::is_terminal_window_class(window_class))
        return CodeEditor;
    return find(window_classes_by_length, text::to_lower(window_class));
}

}
