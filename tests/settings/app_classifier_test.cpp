#include "settings/app_classifier.h"

#include <span>

#include <gtest/gtest.h>

namespace parlavo::settings {
namespace {

using enum AppCategory;

struct Case {
    std::string_view name;
    std::string_view identifier;
    AppCategory category;
};

void expect_classified(std::span<Case const> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_app_category(c.identifier), c.category);
    }
}

TEST(ClassifyAppCategory, ExecutableNamesIgnoreLetterCase)
{
    Case const cases[] = {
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
    for (auto name : {"Code.exe", "cmd.exe", "pwsh.exe", "powershell.exe", "wt.exe", "WindowsTerminal.exe",
                      "alacritty.exe", "warp.exe", "cursor.exe"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(classify_app_category(std::string(R"(C:\Windows\System32\)") + name), CodeEditor);
    }
}

TEST(ClassifyAppCategory, BundleIdentifiersAreCaseSensitive)
{
    Case const cases[] = {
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
    Case const cases[] = {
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

TEST(ClassifyAppCategory, NamePartFollowsTheLastSeparatorOfEitherKind)
{
    Case const cases[] = {
        {"forward slash after backslashes", R"(C:\tools\old/zoom.exe)", WorkMessages},
        {"backslash after forward slashes", R"(/mnt/c/tools\outlook.exe)", Email},
        {"directory named like an app", R"(C:\slack.exe\notes.exe)", Other},
        {"directory named like a bundle", "com.apple.mail/readme", Other},
    };
    expect_classified(cases);
}

}
}
