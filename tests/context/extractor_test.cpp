#include "context/extractor.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace parlavo::context {
namespace {

// Lines of 50 bytes ("line 07 xxx...x\n") from `first` to `last`, so byte offsets in a text
// made of them are easy to reckon.
std::string numbered_lines(int first, int last)
{
    std::string text;
    for (int n = first; n <= last; ++n)
        text += fmt::format("line {:02} {}\n", n, std::string(41, 'x'));
    return text;
}

std::string without_last_line_feed(std::string text)
{
    text.pop_back();
    return text;
}

std::string repeated(std::string_view piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(ExtractContextWindow, WindowAroundTheCaretInWholeLines)
{
    auto const sixty_lines = numbered_lines(0, 59);  // 3000 bytes
    // 300 two-byte letters make a first line of 600 bytes but 300 UTF-16 units; the line
    // itself is dropped as mostly not ASCII.
    auto const wide_first_line = repeated("é", 300) + "\n" + numbered_lines(1, 40);
    struct Case {
        std::string_view name;
        std::string text;
        std::optional<std::uint32_t> caret;
        std::optional<std::string> window;
    };
    Case const cases[] = {
        {"no caret: the whole text", numbered_lines(0, 3), std::nullopt, without_last_line_feed(numbered_lines(0, 3))},
        // Caret at byte 200: from the start to the end of the line holding byte 1200.
        {"caret near the start", sixty_lines, 200, without_last_line_feed(numbered_lines(0, 24))},
        // Caret at byte 2900: from the line holding byte 1900 to the end.
        {"caret near the end", sixty_lines, 2900, without_last_line_feed(numbered_lines(38, 59))},
        // The caret counts UTF-16 units: 300 of them end at byte 600, and byte 1600 closes line 20.
        {"caret counted in UTF-16 units", wide_first_line, 300, without_last_line_feed(numbered_lines(1, 20))},
        {"caret beyond the text", numbered_lines(0, 3), 9999, without_last_line_feed(numbered_lines(0, 3))},
        // The window is the whole text, and as one line of more than 500 bytes it is dropped.
        {"caret in the middle of one long line", std::string(3000, 'a'), 1500, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const window = extract_context_window({.text = c.text, .caret = c.caret});
        ASSERT_EQ(window.has_value(), c.window.has_value());
        if (window)
            EXPECT_EQ(window->text, *c.window);
    }
}

TEST(ExtractContextWindow, LinesThatAreNotProseAreDropped)
{
    struct Case {
        std::string_view name;
        std::string text;
        std::optional<std::string> window;
    };
    Case const cases[] = {
        {"five blank lines become two", "first line of the text\n\n\n  \n\t\n\nsecond line of the text",
         "first line of the text\n\n\nsecond line of the text"},
        // A dropped line does not end a run of blank lines, and CR LF endings lose the CR.
        {"long and non-ASCII lines",
         "Intro line of text\r\n\r\n" + std::string(600, 'x') + "\r\n\r\n\r\nEnd line ação\r\n日本語のテキストです\r\n",
         "Intro line of text\n\n\nEnd line ação"},
        {"short lines are not judged", "ação é\nthe rest is plain text", "ação é\nthe rest is plain text"},
        {"fifteen bytes are too few", "fifteen bytes!!", std::nullopt},
        {"too few once trimmed", "  \n\n   short text   \n\n", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const window = extract_context_window({.text = c.text, .caret = std::nullopt});
        ASSERT_EQ(window.has_value(), c.window.has_value());
        if (window)
            EXPECT_EQ(window->text, *c.window);
    }
}

TEST(ExtractContextWindow, CutToTwoThousandCharactersWithTheirTokenEstimate)
{
    auto const lines = repeated(std::string(49, 'x') + "\n", 50);  // 2500 bytes
    auto const window = extract_context_window({.text = lines, .caret = std::nullopt});
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->text, lines.substr(0, 2000));
    EXPECT_EQ(window->estimated_tokens, 500u);

    // Characters, not bytes: 1100 two-byte letters on lines short enough to be kept.
    auto const wide = repeated("ãã\n", 550);
    auto const wide_window = extract_context_window({.text = wide, .caret = std::nullopt});
    ASSERT_TRUE(wide_window.has_value());
    EXPECT_EQ(wide_window->text, wide.substr(0, wide.size() - 1));
    EXPECT_EQ(wide_window->estimated_tokens, (wide.size() - 1) / 4);
}

}
}
