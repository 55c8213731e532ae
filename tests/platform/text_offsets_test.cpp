/*
 * Checks two helpers that relate UTF-8 text to UTF-16 units: one cuts a text to a limit in units,
 * the other counts the units taken up by a number of leading characters.
 */
#include "platform/linux/detail/text_offsets.h"

#include <string>

#include <gtest/gtest.h>

namespace parlavo::platform::linux::detail {
namespace {

// "😀" is four bytes in UTF-8 and two units in UTF-16; "é" two bytes and "€" three bytes,
// one unit each.
TEST(PrefixWithinUtf16Units, EndsOnACharacterWithinTheLimit)
{
    struct Case {
        std::string_view name;
        std::string text;
        std::size_t max_units;
        std::string prefix;
    };
    // In "abc😀" with a limit of 4, three units are used and the pair would make five, so the cut
    // falls after "abc" and one unit stays unused. In the last row "a" and the broken sequence use
    // up both units, which leaves out "b"; that letter is appended separately because "\x9Fb"
    // would be read as a single hex escape.
    Case const cases[] = {
        {.name = "shorter text whole", .text = "abc", .max_units = 5, .prefix = "abc"},
        {.name = "cut at the limit", .text = "abcdef", .max_units = 4, .prefix = "abcd"},
        {.name = "pair that fits exactly", .text = "ab😀c", .max_units = 4, .prefix = "ab😀"},
        {.name = "pair straddling the limit left out", .text = "abc😀", .max_units = 4, .prefix = "abc"},
        {.name = "multi-byte characters count one unit", .text = "é€x", .max_units = 2, .prefix = "é€"},
        {.name = "no room", .text = "😀", .max_units = 1, .prefix = ""},
        {.name = "malformed bytes count as one character",
         .text = std::string("a\xF0\x9F", 3) + "b",
         .max_units = 2,
         .prefix = std::string("a\xF0\x9F", 3)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prefix_within_utf16_units(c.text, c.max_units), c.prefix);
    }
}

TEST(Utf16UnitsOfCharacters, CountsSurrogatePairsTwice)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::size_t characters;
        std::size_t units;
    };
    // Three characters of "ab😀cd" give 1 + 1 + 2 = 4 units. A count past the end stops at the end:
    // "a😀" has 3 units even when 9 characters are asked for.
    Case const cases[] = {
        {.name = "before the pair", .text = "ab😀cd", .characters = 2, .units = 2},
        {.name = "after the pair", .text = "ab😀cd", .characters = 3, .units = 4},
        {.name = "two pairs", .text = "😀😀x", .characters = 2, .units = 4},
        {.name = "multi-byte characters", .text = "é€x", .characters = 3, .units = 3},
        {.name = "beyond the text", .text = "a😀", .characters = 9, .units = 3},
        {.name = "none", .text = "abc", .characters = 0, .units = 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16_units_of_characters(c.text, c.characters), c.units);
    }
}

}
}
