#include "text/lower_case_index.h"

#include <gtest/gtest.h>

namespace parlavo::text {
namespace {

using Span = LowerCaseIndex::Span;

TEST(LowerCaseIndex, SpansPointAtTheOriginalCharacters)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view pattern;
        std::size_t from;
        std::optional<Span> span;
    };
    // "İ" is two bytes and lower-cases to three: every match after it would be one byte
    // off if positions were taken from the lower-case form of the whole text.
    Case const cases[] = {
        {"plain ascii", "Deploy ON Cooper", "on", 0, Span{7, 9}},
        {"after a character that grows", "İ cooper netties", "cooper", 0, Span{3, 9}},
        {"after a character that shrinks", "\u212A cooper", "cooper", 0, Span{4, 10}},  // Kelvin sign: 3 bytes -> "k"
        {"the growing character itself", "xİy", "i\u0307", 0, Span{1, 3}},
        {"half of a growing character is no match", "İ", "i", 0, std::nullopt},
        {"search starts at from", "cat cat", "cat", 1, Span{4, 7}},
        {"absent", "dog", "cat", 0, std::nullopt},
        {"from past the end", "cat", "cat", 4, std::nullopt},
        {"empty pattern matches at from", "cat", "", 1, Span{1, 1}},
        {"malformed bytes are kept apart",
         "a\xFF"
         "Cat",
         "cat", 0, Span{2, 5}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LowerCaseIndex(c.text).find(lower_case_characters(c.pattern), c.from), c.span);
    }
}

TEST(LowerCaseIndex, LowersEachCharacterWithTheFullMapping)
{
    EXPECT_EQ(lower_case_characters("İSTANBUL Straße"), "i\u0307stanbul straße");
}

}
}
