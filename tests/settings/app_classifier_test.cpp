/*
 * Feeds tables of identifiers to classify_app_category and compares the categories. An identifier
 * may be a Windows executable, a macOS bundle identifier or a Linux path, the last with an
 * optional window class. Each kind follows its own rules for letter case and for what counts as a
 * known name, and the tables pin both the matches and the near misses that must stay Other. Two
 * expect_classified overloads walk the tables and put the row's name into any failure message.
 */
#include "settings/app_classifier.h"

#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

namespace parlavo::settings {
namespace {

using enum AppCategory;

// The views refer to string literals in the tables, so nothing has to own the text.
struct ClassifierCase {
    std::string_view name;
    std::string_view identifier;
    AppCategory category;
};

void expect_classified(std::span<ClassifierCase const> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_app_category(c.identifier), c.category);
    }
}

TEST(ClassifyAppCategory, ExecutableNamesIgnoreLetterCase)
{
    // Rows with the .exe ending match whatever their case and directory: SLACK.EXE, Slack.exe and
    // slack.exe all give WorkMessages. Spaces, underscores and digits belong to the name, so "Code
    // - Insiders.exe" has to be known as a whole.
    ClassifierCase const cases[] = {
        {"windows path", R"(C:\Users\ana\AppData\Local\slack\app-4.41.97\slack.exe)", WorkMessages},
        {"upper case", R"(C:\Program Files\Slack\SLACK.EXE)", WorkMessages},
        {"mixed case", R"(C:\Program Files\Slack\Slack.exe)", WorkMessages},
        {"bare name", "Telegram.exe", PersonalMessages},
        {"email client", "/opt/thunderbird/Thunderbird.exe", Email},
        {"ai chat", R"(C:\Apps\ChatGPT.exe)", AiChat},
        {"name with a space", R"(C:\VS Code Insiders\Code - Insiders.exe)", CodeEditor},
        {"name with an underscore", R"(C:\Sublime\sublime_text.exe)", CodeEditor},
        {"64-bit build of an IDE", R"(C:\JetBrains\bin\idea64.exe)", CodeEditor},
        // Unicode lower-casing, not ASCII: the Kelvin sign lower-cases to a plain k.
        {"kelvin sign in the name", "slac\u212A.exe", WorkMessages},
    };
    expect_classified(cases);
}

TEST(ClassifyAppCategory, TerminalsCountAsCodeEditors)
{
    // The directory is the same for every name and has no say in the result:
    // C:\Windows\System32\cursor.exe still counts as an editor. Terminals and editors share one
    // category, so the list mixes both.
    for (auto name : {"Code.exe", "cmd.exe", "pwsh.exe", "powershell.exe", "wt.exe", "WindowsTerminal.exe",
                      "alacritty.exe", "warp.exe", "cursor.exe"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(classify_app_category(std::string(R"(C:\Windows\System32\)") + name), CodeEditor);
    }
}

TEST(ClassifyAppCategory, BundleIdentifiersAreCaseSensitive)
{
    // Unlike .exe names, these are compared exactly, so com.microsoft.VSCode is known and
    // com.microsoft.vscode is not. Versions are separate names too: com.sublimetext.3 and
    // com.sublimetext.4 match, but com.sublimetext.2 does not, which rules out matching by prefix.
    // The longest and shortest names have 33 and 11 characters, so a lookup that turns names away
    // by length must keep both limits inclusive.
    ClassifierCase const cases[] = {
        {"exact", "com.tinyspeck.slackmacgap", WorkMessages},
        {"capitals", "COM.TINYSPECK.SLACKMACGAP", Other},
        {"mixed-case entry", "com.microsoft.VSCode", CodeEditor},
        {"mixed-case entry lower-cased", "com.microsoft.vscode", Other},
        {"sublime text 4", "com.sublimetext.4", CodeEditor},
        {"sublime text 3", "com.sublimetext.3", CodeEditor},
        {"older sublime text", "com.sublimetext.2", Other},
        {"longest entry", "org.whispersystems.signal-desktop", PersonalMessages},
        {"shortest entry", "us.zoom.xos", WorkMessages},
        {"after a path", "/Applications/com.apple.mail", Email},
    };
    expect_classified(cases);
}

TEST(ClassifyAppCategory, UnknownOrIncompleteNamesAreOther)
{
    // Near misses that would match if names were trimmed, searched for inside longer ones or
    // completed. A path that ends in a separator has an empty last part, so "/opt/slack/" names no
    // program even though its directory does. The last row shows that the .exe ending leads to the
    // executable names alone: the bundle identifier in front of it is not looked up.
    ClassifierCase const cases[] = {
        {"empty", "", Other},
        {"no ending", "slack", Other},
        {"macOS application path", "/Applications/Slack.app", Other},
        {"browser", R"(C:\Program Files\Google\Chrome\Application\chrome.exe)", Other},
        {"trailing backslash", R"(C:\Program Files\Slack\)", Other},
        {"trailing slash", "/opt/slack/", Other},
        {"leading space is not trimmed", " slack.exe", Other},
        {"trailing space is not trimmed", "slack.exe ", Other},
        {"known name inside a longer one", "myslack.exe", Other},
        {"ending only", ".exe", Other},
        {"bundle identifier with an exe ending", "com.tinyspeck.slackmacgap.exe", Other},
    };
    expect_classified(cases);
}

// What the pipeline captures on Linux: the executable behind the target window, with the
// window's class.
struct LinuxTarget {
    std::string_view name;
    std::string_view executable;
    // Empty when there is no class to go by; the executable then has to decide alone.
    std::optional<std::string> window_class;
    AppCategory category;
};

// An array of one row type converts to a span of that type alone, so the call picks the right
// overload without a cast.
void expect_classified(std::span<LinuxTarget const> targets)
{
    for (auto const& t : targets) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(classify_app_category(t.executable, t.window_class), t.category);
    }
}

TEST(ClassifyAppCategory, LinuxApplicationsByTheirExecutables)
{
    // These names have no ending to mark them as executables, so the path is what makes them
    // count. Some are not the product's plain name, such as gnome-terminal-server and zed-editor.
    // Most rows carry a class that may be known as well; the row with nullopt is the one that
    // shows the executable is enough by itself. The match is on the whole file name, so slack-term
    // is not slack.
    LinuxTarget const targets[] = {
        {"Slack", "/usr/lib/slack/slack", "Slack", WorkMessages},
        {"Slack as a snap", "/snap/slack/178/usr/lib/slack/slack", "Slack", WorkMessages},
        {"Discord", "/usr/share/discord/Discord", "discord", PersonalMessages},
        {"Signal", "/opt/Signal/signal-desktop", "Signal", PersonalMessages},
        {"Telegram, the distribution's build", "/usr/bin/telegram-desktop", "TelegramDesktop", PersonalMessages},
        {"Telegram, the official build", "/opt/Telegram/Telegram", "TelegramDesktop", PersonalMessages},
        {"Thunderbird", "/usr/lib/thunderbird/thunderbird", "thunderbird", Email},
        {"Element", "/opt/Element/element-desktop", "Element", WorkMessages},
        {"VS Code", "/usr/share/code/code", "Code", CodeEditor},
        {"IntelliJ IDEA's launcher", "/opt/idea-IC-243.22562/bin/idea", "jetbrains-idea-ce", CodeEditor},
        {"Zed", "/home/ana/.local/zed.app/libexec/zed-editor", "dev.zed.Zed", CodeEditor},
        {"GNOME Terminal", "/usr/libexec/gnome-terminal-server", "Gnome-terminal", CodeEditor},
        {"Konsole", "/usr/bin/konsole", "konsole", CodeEditor},
        {"kitty", "/usr/bin/kitty", "kitty", CodeEditor},
        {"Alacritty", "/usr/bin/alacritty", "Alacritty", CodeEditor},
        {"xterm", "/usr/bin/xterm", "XTerm", CodeEditor},
        {"no window class", "/usr/lib/slack/slack", std::nullopt, WorkMessages},
        {"browser", "/usr/lib/firefox-esr/firefox-esr", "firefox-esr", Other},
        {"unknown program", "/usr/bin/gedit", "Gedit", Other},
        {"known name inside a longer one", "/usr/bin/slack-term", std::nullopt, Other},
    };
    expect_classified(targets);
}

TEST(ClassifyAppCategory, TheWindowClassNamesProgramsOfASharedExecutable)
{
    // Interpreters and shared runtimes such as python3.11, java and electron say nothing about the
    // program, so the class decides: python3.11 with Terminator is a CodeEditor, while the same
    // executable with Meld stays Other. Application ids in the class are compared with their case,
    // as com.slack.slack shows.
    LinuxTarget const targets[] = {
        {"Terminator, run by python", "/usr/bin/python3.11", "Terminator", CodeEditor},
        {"PyCharm, run by java", "/opt/pycharm/jbr/bin/java", "jetbrains-pycharm", CodeEditor},
        {"Element, run by the distribution's electron", "/usr/lib/electron/electron", "Element", WorkMessages},
        {"Flatpak application id", "/app/bin/signal", "org.signal.Signal", PersonalMessages},
        {"Flatpak id that macOS uses too", "/app/bin/telegram", "org.telegram.desktop", PersonalMessages},
        {"application ids keep their case", "/app/bin/slack-app", "com.slack.slack", Other},
        {"unknown class", "/usr/bin/python3.11", "Meld", Other},
        // The executable, when known, outweighs the class.
        {"known executable", "/usr/lib/thunderbird/thunderbird", "Slack", Email},
    };
    expect_classified(targets);
}

// Linux executable names only count in a Linux path: every other identifier classifies as
// before, with or without a window class.
TEST(ClassifyAppCategory, LinuxNamesLeaveOtherIdentifiersAlone)
{
    // The same word changes meaning with its surroundings: /usr/lib/slack/slack is WorkMessages in
    // the table of Linux programs, but a bare "slack" is Other. One backslash is enough to stop a
    // path from counting as a Linux one, even if it starts with a slash. The Wine path is a Linux
    // path too, yet its .exe ending still selects the Windows names.
    ClassifierCase const cases[] = {
        {"bare name", "slack", Other},
        {"bare terminal name", "xterm", Other},
        {"windows path without ending", R"(C:\Program Files\Slack\slack)", Other},
        {"path with both separators", R"(/mnt/c/Apps\slack)", Other},
        {"macOS application path", "/Applications/Slack.app", Other},
        {"wine path to a windows executable", "/home/ana/.wine/drive_c/Apps/Slack.exe", WorkMessages},
    };
    expect_classified(cases);
    // A class that names no known application must not take away a match made by the executable.
    EXPECT_EQ(classify_app_category(R"(C:\Apps\slack.exe)", "Gedit"), WorkMessages);
    EXPECT_EQ(classify_app_category("com.tinyspeck.slackmacgap", std::nullopt), WorkMessages);
}

TEST(ClassifyAppCategory, NamePartFollowsTheLastSeparatorOfEitherKind)
{
    // Splitting at one kind of separator would go wrong here: cut at backslashes alone,
    // C:\tools\old/zoom.exe would leave "old/zoom.exe", which is no known name. Cutting at the
    // last separator of either kind gives "zoom.exe". In the last two rows the known name is a
    // directory, so notes.exe and readme decide and the result is Other.
    ClassifierCase const cases[] = {
        {"forward slash after backslashes", R"(C:\tools\old/zoom.exe)", WorkMessages},
        {"backslash after forward slashes", R"(/mnt/c/tools\outlook.exe)", Email},
        {"directory named like an app", R"(C:\slack.exe\notes.exe)", Other},
        {"directory named like a bundle", "com.apple.mail/readme", Other},
    };
    expect_classified(cases);
}

}
}
