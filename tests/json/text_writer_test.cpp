/*
 * Compares hand-written JSON output with exact expected text, for strings, 32-bit floats and whole
 * objects, and does the same for the short descriptions of a value used in messages. The writers
 * put their text into a string the caller owns, so two small helpers hand them an empty one and
 * return the result. Exact text alone could still be wrong JSON, so nlohmann's parser reads the
 * strings and floats back as a second check.
 */
#include "json/text_writer.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/describe.h"
#include "json/object_writer.h"

namespace parlavo::json {
namespace {

std::string string_text(std::string_view text)
{
    std::string out;
    write_string(out, text);
    return out;
}

std::string f32_text(float value)
{
    std::string out;
    write_f32(out, value);
    return out;
}

TEST(WriteString, EscapesWhatJsonRequiresAndKeepsUtf8)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view text;
    };
    // The control character case gives its length because the leading NUL would otherwise end the
    // literal at once. Malformed UTF-8 is replaced byte by byte where no valid prefix exists: A0
    // may not follow ED, so the surrogate yields three U+FFFD, and 90 may not follow F4, so the
    // last case yields four.
    Case const cases[] = {
        {"plain", "F9", R"("F9")"},
        {"quote and backslash", R"(a "b" \c)", R"("a \"b\" \\c")"},
        {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other control characters in lower-case hex", std::string_view("\x00\x1f", 2), R"("\u0000\u001f")"},
        {"delete and slash stay", "\x7f/", "\"\x7f/\""},
        {"non-ascii stays utf-8", "ação 日本 😀", "\"ação 日本 😀\""},
        {"lone continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
        {"truncated sequence at the end", "a\xC3", "\"a\xEF\xBF\xBD\""},
        {"overlong form", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const text = string_text(c.input);
        EXPECT_EQ(text, c.text);
        // With exceptions turned off, the parser reports bad text as a discarded value.
        EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded());
    }
}

TEST(WriteF32, ShortestTextWithPointOrExponent)
{
    struct Case {
        std::string_view name;
        float value;
        std::string_view text;
    };
    // Digits are the fewest that identify the 32-bit value; widened to double first, 0.1f would
    // print as 0.10000000149011612. Up to 16777216, which is 2 to the 24th, a float holds every
    // integer exactly. JSON has no infinity or NaN, hence null.
    Case const cases[] = {
        {"integral value gets .0", 2.0f, "2.0"},
        {"zero", 0.0f, "0.0"},
        {"negative zero", -0.0f, "-0.0"},
        {"shortest of the 32-bit value", 0.1f, "0.1"},
        {"fraction", 1.25f, "1.25"},
        {"largest exact integer", 16777216.0f, "16777216.0"},
        {"large uses an exponent", 1e20f, "1e+20"},
        {"small", 1.5e-7f, "1.5e-07"},
        {"max", std::numeric_limits<float>::max(), "3.4028235e+38"},
        {"infinity", std::numeric_limits<float>::infinity(), "null"},
        {"negative infinity", -std::numeric_limits<float>::infinity(), "null"},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f32_text(c.value), c.text);
    }
}

TEST(WriteF32, ReadsBackAsTheSameValue)
{
    float value = 1e-40f;  // a subnormal, then up through every binade
    // Each step more than triples the value, so the loop ends once the product overflows to
    // infinity.
    while (std::isfinite(value)) {
        auto const text = f32_text(value);
        SCOPED_TRACE(text);
        // The parser yields a double, and the text promises only to identify the float, so the
        // result is narrowed before comparing.
        EXPECT_EQ(static_cast<float>(nlohmann::json::parse(text).get<double>()), value);
        value = value * 3.7f + 1e-45f;
    }
}

TEST(Describe, NamesTheOffendingValue)
{
    struct Case {
        std::string_view name;
        nlohmann::json value;
        std::string_view text;
    };
    // The large integer is 2 to the 64th minus 1, which fits only the unsigned form. Unlike the
    // float writer, descriptions spell large numbers out, so 1e21 shows all its digits.
    Case const cases[] = {
        {"null", nullptr, "null"},
        {"true", true, "boolean `true`"},
        {"false", false, "boolean `false`"},
        {"negative integer", -1, "integer `-1`"},
        {"unsigned beyond i64", 18446744073709551615u, "integer `18446744073709551615`"},
        {"fraction", 0.5, "floating point `0.5`"},
        {"integral float keeps a point", 2.0, "floating point `2.0`"},
        {"shortest decimal", 0.1, "floating point `0.1`"},
        {"no exponent", 1e21, "floating point `1000000000000000000000.0`"},
        {"string escaped", "a\"b\n", R"(string "a\"b\n")"},
        {"array", nlohmann::json::array({1}), "sequence"},
        {"object", nlohmann::json::object(), "map"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(c.value), c.text);
    }
}

TEST(ObjectWriter, WritesFieldsInTheOrderGiven)
{
    // Text already in the string must survive, which shows that the writer appends.
    std::string out = "x";
    ObjectWriter object(out);
    object.field("zeta", std::string("z"));
    object.field("alpha", true);
    object.field("count", std::uint32_t{3});
    // An empty optional is written as null; the field is not dropped.
    object.field("none", std::optional<std::string>{});
    object.field("list", std::vector<std::string>{"a", "b"});
    // A string literal converts to bool more readily than to std::string, so overloads that lack a
    // case for it would write true here.
    object.field("literal", "lit");
    object.close();
    EXPECT_EQ(out, R"(x{"zeta":"z","alpha":true,"count":3,"none":null,"list":["a","b"],"literal":"lit"})");

    std::string empty;
    ObjectWriter nothing(empty);
    // Closing without any field must still give both braces.
    nothing.close();
    EXPECT_EQ(empty, "{}");
}

}
}
