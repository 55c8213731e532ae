/*
 * Checks to_lower against a table of Unicode cases in which a letter can grow by several bytes or
 * depend on its neighbours, then on text with a NUL inside.
 */
#include "text/lower_case.h"

#include <gtest/gtest.h>

namespace parlavo::text {
namespace {

TEST(ToLower, FullUnicodeMappingInTheRootLocale)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view lower;
    };
    // The literals around \xFF and \xBD are split because B and b are hex digits and would be read
    // as part of the escape.
    Case const cases[] = {
        {"ascii", "Visual Studio CODE", "visual studio code"},
        {"empty", "", ""},
        {"dotted capital I keeps its dot as a combining mark", "İSTANBUL", "i\xCC\x87stanbul"},
        {"plain I is not given a Turkish-locale dotless i", "ISTANBUL", "istanbul"},
        {"sharp s has no lower-case change", "STRAßE", "straße"},
        {"capital sigma is final at a word end", "ΟΔΟΣ", "οδος"},
        {"capital sigma is medial inside a word", "ΣΟΦΙΑ", "σοφια"},
        {"accented latin", "ÉCOLE ÀÖÜ", "école àöü"},
        {"cyrillic", "ТЕЛЕГРАМ", "телеграм"},
        {"digits, punctuation and CJK unchanged", "Q3-2024 微信!", "q3-2024 微信!"},
        {"invalid utf-8 becomes the replacement character",
         "A\xFF"
         "B",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_lower(c.input), c.lower);
    }
}

TEST(ToLower, EmbeddedNulIsKept)
{
    using namespace std::string_literals;
    // The s suffix keeps the full length of three; a plain literal turned into a string would end
    // at the NUL.
    EXPECT_EQ(to_lower("A\0B"s), "a\0b"s);
}

}
}
