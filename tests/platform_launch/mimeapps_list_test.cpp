/*
 * Checks the edit that makes our desktop file the default handler of the URL scheme in a
 * mimeapps.list text. Each case gives the text before and after, and the whole output is compared,
 * so lines that belong to the user must come through unchanged. Every result is then fed in once
 * more and must stay as it is.
 */
#include "platform/linux/mimeapps_list.h"

#include <gtest/gtest.h>

namespace parlavo::platform::linux {
namespace {

// The one line the edit puts in, with no spaces around the equals sign.
constexpr std::string_view ours = "x-scheme-handler/parlavo=parlavo-url-handler.desktop";

struct MimeappsCase {
    std::string_view name;
    std::string input;
    std::string output;
};

// Only the [Default Applications] section is edited. The first line with our key is rewritten
// where it stands and later repeats are dropped, so a.desktop and b.desktop leave a single line.
// Without such a line, ours goes after the section's last entry but before its trailing blank
// lines. A missing section is added at the end, after a blank line if there is text before it.
// Commented lines and longer names such as parlavox don't count as our key.
MimeappsCase const mimeapps_cases[] = {
    {.name = "no file yet", .input = "", .output = "[Default Applications]\n" + std::string(ours) + "\n"},
    {.name = "entry added at the end of the section, before its blank lines",
     .input = "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\ntext/plain=gedit.desktop;\n",
     .output = "[Default Applications]\ntext/html=firefox.desktop\n" + std::string(ours)
               + "\n\n[Added Associations]\ntext/plain=gedit.desktop;\n"},
    {.name = "another handler of the scheme replaced in place",
     .input = "# mine\n[Default Applications]\nx-scheme-handler/parlavo=old.desktop\ntext/html=firefox.desktop\n",
     .output = "# mine\n[Default Applications]\n" + std::string(ours) + "\ntext/html=firefox.desktop\n"},
    {.name = "spaces around the key and repeats dropped",
     .input = "[Default Applications]\n x-scheme-handler/parlavo = a.desktop\nx-scheme-handler/parlavo=b.desktop\n",
     .output = "[Default Applications]\n" + std::string(ours) + "\n"},
    {.name = "other sections keep the same key",
     .input = "[Added Associations]\nx-scheme-handler/parlavo=a.desktop;\n",
     .output = "[Added Associations]\nx-scheme-handler/parlavo=a.desktop;\n\n[Default Applications]\n"
               + std::string(ours) + "\n"},
    {.name = "commented entry is not ours to change",
     .input = "[Default Applications]\n#x-scheme-handler/parlavo=a.desktop\n",
     .output = "[Default Applications]\n#x-scheme-handler/parlavo=a.desktop\n" + std::string(ours) + "\n"},
    {.name = "similar type names untouched",
     .input = "[Default Applications]\nx-scheme-handler/parlavox=a.desktop\n",
     .output = "[Default Applications]\nx-scheme-handler/parlavox=a.desktop\n" + std::string(ours) + "\n"},
    {.name = "last line without a newline",
     .input = "[Default Applications]\ntext/html=firefox.desktop",
     .output = "[Default Applications]\ntext/html=firefox.desktop\n" + std::string(ours) + "\n"},
};

TEST(WithDefaultApplication, SetsOurHandlerAndKeepsEveryOtherLine)
{
    for (auto const& c : mimeapps_cases) {
        SCOPED_TRACE(c.name);
        auto const once = with_default_application(c.input, "x-scheme-handler/parlavo", "parlavo-url-handler.desktop");
        EXPECT_EQ(once, c.output);
        // A second run must change nothing; otherwise repeated registration would pile up lines or
        // blank lines.
        EXPECT_EQ(with_default_application(once, "x-scheme-handler/parlavo", "parlavo-url-handler.desktop"), once);
    }
}

}
}
