/*
 * Maps the identifier of a dictation's target application, and optionally its window class, to a
 * category by looking names up in compile-time tables. The identifier is cut down to its last path
 * component, tried as written among the bundle identifiers, then in lower case among the Windows
 * executables, and, for a Linux path, among the Linux ones. The two-argument overload runs that
 * same chain first and turns to the window class only when the chain ends in Other. Each step
 * returns on the first hit, so the order of the lookups is also their priority.
 */
#include "settings/app_classifier.h"

#include <algorithm>

#include "settings/detail/app_table.h"
#include "settings/detail/linux_apps.h"
#include "text/lower_case.h"

namespace parlavo::settings {
namespace {

using detail::KnownApp;
using enum AppCategory;

// Compared exactly: bundle identifiers are case-sensitive.
constexpr KnownApp bundle_identifiers[] = {
    {"com.viber.osx", PersonalMessages},
    {"com.hnc.Discord", PersonalMessages},
    {"com.skype.skype", PersonalMessages},
    {"jp.naver.line.mac", PersonalMessages},
    {"tv.twitch.desktop", PersonalMessages},
    {"com.apple.MobileSMS", PersonalMessages},
    {"com.facebook.archon", PersonalMessages},
    {"org.telegram.desktop", PersonalMessages},
    {"net.whatsapp.WhatsApp", PersonalMessages},
    {"com.tencent.xinWeChat", PersonalMessages},
    {"com.hammerandchisel.discord", PersonalMessages},
    {"org.whispersystems.signal-desktop", PersonalMessages},
    {"us.zoom.xos", WorkMessages},
    {"io.element.desktop", WorkMessages},
    {"Cisco-Systems.Spark", WorkMessages},
    {"com.microsoft.teams2", WorkMessages},
    {"com.mattermost.desktop", WorkMessages},
    {"com.tinyspeck.slackmacgap", WorkMessages},
    {"com.apple.mail", Email},
    {"it.bloop.airmail2", Email},
    {"com.microsoft.Outlook", Email},
    {"com.readdle.smartemail-macos", Email},
    {"dev.zed.Zed", CodeEditor},
    {"com.github.Atom", CodeEditor},
    {"com.sublimetext.4", CodeEditor},
    {"com.sublimetext.3", CodeEditor},
    {"com.apple.Terminal", CodeEditor},
    {"com.jetbrains.CLion", CodeEditor},
    {"com.jetbrains.rider", CodeEditor},
    {"com.microsoft.VSCode", CodeEditor},
    {"com.jetbrains.goland", CodeEditor},
    {"dev.warp.Warp-Stable", CodeEditor},
    {"com.jetbrains.pycharm", CodeEditor},
    {"com.googlecode.iterm2", CodeEditor},
    {"com.google.Antigravity", CodeEditor},
    {"com.jetbrains.intellij", CodeEditor},
    {"com.jetbrains.WebStorm", CodeEditor},
    {"com.jetbrains.PhpStorm", CodeEditor},
    {"com.jetbrains.rustrover", CodeEditor},
    {"com.exafunction.windsurf", CodeEditor},
    {"com.jetbrains.pycharm.ce", CodeEditor},
    {"com.jetbrains.intellij.ce", CodeEditor},
    {"com.microsoft.VSCodeInsiders", CodeEditor},
    {"com.todesktop.230313mzl4w4u92", CodeEditor},
    {"com.jan.app", AiChat},
    {"run.msty.app", AiChat},
    {"com.quora.poe", AiChat},
    {"com.openai.chat", AiChat},
    {"ai.perplexity.app", AiChat},
    {"com.electron.ollama", AiChat},
    {"com.microsoft.copilot", AiChat},
    {"com.liuliu.draw-things", AiChat},
    {"ai.elementlabs.lmstudio", AiChat},
    {"com.anthropic.claudedesktop", AiChat},
    {"com.divamgupta.diffusionbee", AiChat},
    {"com.google.Chrome.app.gemini", AiChat},
};

// Compared with the lower-cased name, so every entry is lower case. Terminals count as code
// editors; browsers are deliberately absent and fall to Other.
constexpr KnownApp executable_names[] = {
    {"line.exe", PersonalMessages},
    {"skype.exe", PersonalMessages},
    {"viber.exe", PersonalMessages},
    {"signal.exe", PersonalMessages},
    {"wechat.exe", PersonalMessages},
    {"discord.exe", PersonalMessages},
    {"whatsapp.exe", PersonalMessages},
    {"telegram.exe", PersonalMessages},
    {"messenger.exe", PersonalMessages},
    {"zoom.exe", WorkMessages},
    {"slack.exe", WorkMessages},
    {"teams.exe", WorkMessages},
    {"element.exe", WorkMessages},
    {"mattermost.exe", WorkMessages},
    {"ciscocollabhost.exe", WorkMessages},
    {"outlook.exe", Email},
    {"thunderbird.exe", Email},
    {"wt.exe", CodeEditor},
    {"zed.exe", CodeEditor},
    {"cmd.exe", CodeEditor},
    {"code.exe", CodeEditor},
    {"idea.exe", CodeEditor},
    {"pwsh.exe", CodeEditor},
    {"warp.exe", CodeEditor},
    {"clion.exe", CodeEditor},
    {"rider.exe", CodeEditor},
    {"cursor.exe", CodeEditor},
    {"idea64.exe", CodeEditor},
    {"goland.exe", CodeEditor},
    {"pycharm.exe", CodeEditor},
    {"clion64.exe", CodeEditor},
    {"rider64.exe", CodeEditor},
    {"windsurf.exe", CodeEditor},
    {"webstorm.exe", CodeEditor},
    {"goland64.exe", CodeEditor},
    {"phpstorm.exe", CodeEditor},
    {"pycharm64.exe", CodeEditor},
    {"rustrover.exe", CodeEditor},
    {"alacritty.exe", CodeEditor},
    {"webstorm64.exe", CodeEditor},
    {"phpstorm64.exe", CodeEditor},
    {"powershell.exe", CodeEditor},
    {"rustrover64.exe", CodeEditor},
    {"sublime_text.exe", CodeEditor},
    {"code - insiders.exe", CodeEditor},
    {"windowsterminal.exe", CodeEditor},
    {"claude.exe", AiChat},
    {"ollama.exe", AiChat},
    {"chatgpt.exe", AiChat},
    {"copilot.exe", AiChat},
    {"lmstudio.exe", AiChat},
    {"perplexity.exe", AiChat},
};

// Sorted by length because detail::find runs a binary search on the length alone; on an unsorted
// table it would miss entries. The arrays above can therefore stay grouped by category.
constexpr auto bundles_by_length = detail::by_length(bundle_identifiers);
// For "slack.exe", nine characters long, a lookup compares the name with just the six entries of
// that length, such as "teams.exe" and "rider.exe".
constexpr auto executables_by_length = detail::by_length(executable_names);

// The check looks at neighbours only, which is enough here: equal names have equal length and sort
// next to each other. A repeated name stops the build even if both entries give the same category.
static_assert(detail::unique(bundles_by_length) && detail::unique(executables_by_length));

// An executable entry in upper case or without its ending could never match.
static_assert(std::all_of(std::begin(executable_names), std::end(executable_names), [](KnownApp const& app) {
    return app.name.ends_with(".exe") && !detail::has_upper_case(app.name);
}));

// The text after the last separator; either slash counts, whatever the host system uses.
std::string_view name_part(std::string_view identifier)
{
    // The argument is a set of two characters, not a sequence, so the last of either kind wins: in
    // "C:\Tools/bin\Code.exe" it is the backslash before "Code.exe".
    auto const separator = identifier.find_last_of("\\/");
    // Bundle identifiers take this way, as they contain no slash, and reach the lookup whole.
    if (separator == std::string_view::npos)
        return identifier;
    // An identifier that ends in a separator gives an empty name. No table entry has length zero,
    // so it falls through to Other.
    return identifier.substr(separator + 1);
}

// An absolute path with forward slashes only, as Linux names an executable. Names without
// a path, and Windows paths, keep to the two tables above.
bool is_linux_path(std::string_view identifier)
{
    // "/usr/bin/foot" passes; "foot" and "C:/Tools/foot" do not, as neither begins with a slash.
    return identifier.starts_with('/') && identifier.find('\\') == std::string_view::npos;
}

}

// Traced for "C:\Apps\Code.exe": the name is "Code.exe", no bundle identifier equals it, and its
// lower-case form "code.exe" yields CodeEditor.
AppCategory classify_app_category(std::string_view app_identifier)
{
    // The name is a view into the caller's text. The full identifier is still needed below, since
    // the name has lost the path that marks a Linux executable.
    auto const name = name_part(app_identifier);
    // This has to come before lower-casing: "com.apple.MobileSMS" would not match its entry in
    // lower case.
    if (auto const category = detail::find(bundles_by_length, name))
        return *category;
    auto const lower = text::to_lower(name);
    if (auto const category = detail::find(executables_by_length, lower))
        return *category;
    // Linux names are as short and general as "st", "code" or "jan", so they count only with a
    // path: "/usr/bin/foot" is a CodeEditor, a bare "foot" is Other.
    if (is_linux_path(app_identifier)) {
        if (auto const category = detail::linux_executable_category(lower))
            return *category;
    }
    return AppCategory::Other;
}

// For "/usr/bin/python3" with the class "jetbrains-idea" the identifier gives Other, and the class
// then gives CodeEditor.
AppCategory classify_app_category(std::string_view app_identifier, std::optional<std::string> const& window_class)
{
    auto const category = classify_app_category(app_identifier);
    // No table entry carries Other, so Other here means that nothing matched. Without a window
    // class there is nothing more to ask, and that Other is the answer.
    if (category != AppCategory::Other || !window_class)
        return category;
    // Applications that run under their application id name their windows with it.
    if (auto const by_id = detail::find(bundles_by_length, *window_class))
        return *by_id;
    // Reached when the class is no bundle identifier; the Flatpak ids, terminal classes and other
    // window classes are tried in turn.
    return detail::window_class_category(*window_class).value_or(AppCategory::Other);
}

}
