/*
 * Checks the text generated for desktop entry files: first how one argument is quoted for the Exec
 * key, then two complete entries, the URL handler and the autostart one. The entries are compared
 * byte for byte, so a change in key order or line ends fails too.
 */
#include "platform/linux/desktop_entry.h"

#include <gtest/gtest.h>

namespace parlavo::platform::linux {
namespace {

// argument is the raw path; written is its form in the file, including the surrounding double
// quotes.
struct QuoteCase {
    std::string_view name;
    std::string_view argument;
    std::string_view written;
};

// What the file holds: the Exec quoting first, then the string escapes over it.
QuoteCase const quote_cases[] = {
    {.name = "plain path", .argument = "/usr/bin/parlavo", .written = R"("/usr/bin/parlavo")"},
    {.name = "spaces", .argument = "/opt/My Apps/parlavo", .written = R"("/opt/My Apps/parlavo")"},
    {.name = "double quote", .argument = R"(/a"b)", .written = R"("/a\\"b")"},
    {.name = "dollar and backtick", .argument = "/a$HOME`id`", .written = R"("/a\\$HOME\\`id\\`")"},
    {.name = "backslash becomes four", .argument = R"(/a\b)", .written = R"("/a\\\\b")"},
    {.name = "percent is doubled", .argument = "/a%u", .written = R"("/a%%u")"},
    {.name = "newline stays on the line", .argument = "/a\nb", .written = R"("/a\nb")"},
    {.name = "single quote and semicolon", .argument = "/a'b;c", .written = R"("/a'b;c")"},
};

TEST(DesktopExecArgument, QuotesForTheExecKeyThenEscapesAsAString)
{
    // Two layers of escaping add up. A double quote becomes \" for Exec, and the string escape
    // then doubles the backslash, giving \\". A single backslash becomes two and then four. A real
    // newline ends up as the two characters \n, so the Exec line isn't broken in two. A percent
    // sign is doubled because a single one starts a field code.
    for (auto const& c : quote_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktop_exec_argument(c.argument), c.written);
    }
}

TEST(DesktopEntries, NameTheExecutableQuoted)
{
    // %u stands outside the quotes, where the desktop replaces it with the opened link; inside
    // them it would not be a field code of its own.
    EXPECT_EQ(url_handler_desktop_entry("/opt/My Apps/parlavo"), "[Desktop Entry]\n"
                                                                 "Type=Application\n"
                                                                 "Name=Parlavo\n"
                                                                 "Exec=\"/opt/My Apps/parlavo\" %u\n"
                                                                 "Terminal=false\n"
                                                                 "NoDisplay=true\n"
                                                                 "MimeType=x-scheme-handler/parlavo;\n");
    // Autostart has no link to pass on, so its Exec line ends after the quoted path.
    EXPECT_EQ(autostart_desktop_entry("/opt/My Apps/parlavo"), "[Desktop Entry]\n"
                                                               "Type=Application\n"
                                                               "Name=Parlavo\n"
                                                               "Exec=\"/opt/My Apps/parlavo\"\n"
                                                               "Terminal=false\n"
                                                               "X-GNOME-Autostart-enabled=true\n");
}

}
}
