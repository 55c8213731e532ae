/*
 * Checks that text is split at runs of Unicode white space and that characters are counted as code
 * points.
 */
#include "text/words.h"

#include <gtest/gtest.h>

namespace parlavo::text {
namespace {

TEST(SplitWhiteSpace, RunsOfUnicodeWhiteSpaceSeparate)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<std::string_view> pieces;
    };
    Case const cases[] = {
        {"empty", "", {}},
        {"only spaces", " \t\n ", {}},
        {"runs and ends", "  one  two\tthree\n", {"one", "two", "three"}},
        {"no-break and ideographic spaces", "um\u00a0dois\u3000três", {"um", "dois", "três"}},
        {"punctuation stays with its word", "hello, world.", {"hello,", "world."}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_white_space(c.text), c.pieces);
    }
}

TEST(CharacterCount, CountsCodePointsNotBytes)
{
    // Both ç and ã take two bytes in UTF-8, so the text has 6 bytes but 4 characters.
    EXPECT_EQ(character_count("ação"), 4u);
    // 0xFF never occurs in valid UTF-8 and counts as one character.
    EXPECT_EQ(character_count("\xFF"
                              "a"),
              2u);
}

}
}
