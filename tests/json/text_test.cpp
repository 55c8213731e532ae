/*
 * Runs the JSON text functions over small tables of inputs and checks either the value they give
 * or the exact error. Reading goes through parse and its strict sibling, which must agree whenever
 * the strict one accepts. Deep input comes in two forms, as text for the readers and as a
 * ready-built value for the depth count, because the readers refuse such text. The failing cases
 * also pin what an error says: its position, its wording, and that it keeps document content out.
 */
#include "json/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/nested_json.h"
#include "support/result_assertions.h"

namespace parlavo::json {
namespace {

using nlohmann::json;
using testing::nested_arrays;

// `depth` copies of `open` around a number, each closed by `close`.
std::string nested_text(std::size_t depth, std::string_view open, std::string_view close)
{
    // Depth 2 with "[" and "]" gives [[1]]. An opener may span several levels, as [{"a": does, so
    // its closer must already be in closing order, }].
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

TEST(ParseText, ReadsOneDocument)
{
    auto const value = parse(" {\"b\":[1,-2,0.5,\"ç\"],\"a\":null} \n");
    ASSERT_TRUE(value.has_value()) << value.error().text();
    // The keys come out sorted because nlohmann's default object is an ordered map, so "a"
    // precedes "b" here although it was read second.
    EXPECT_EQ(value->dump(), R"({"a":null,"b":[1,-2,0.5,"ç"]})");
}

TEST(ParseText, SyntaxErrorsCarryTheirPosition)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        Position position;
    };
    // The column is that of the last character read. In the first case the second line holds ten
    // characters, and the line break that ends the literal counts as the eleventh of that same
    // line. Running out of text adds no column, so "[1,2" stops at 4 and empty text at 0.
    Case const cases[] = {
        {"bad literal ended by a line break", "{\n  \"a\": tru\n}", {2, 11}},
        {"bad literal", "[true,\n fals]", {2, 6}},
        {"unterminated array", "[1,2", {1, 4}},
        {"trailing characters", "{} x", {1, 4}},
        {"empty text", "", {1, 0}},
        {"number beyond double", "[1e400]", {1, 6}},
        {"invalid utf-8 in a string", "\"\xff\"", {1, 2}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const value = parse(c.text);
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().position(), c.position) << value.error().text();
        EXPECT_EQ(value.error().message().find("json.exception"), std::string::npos);
    }
}

TEST(ParseText, ErrorMessageLeavesOutTheTextRead)
{
    // A raw control character is not allowed inside a JSON string, so reading fails just after the
    // secret part. The library's own message would quote the token read so far.
    auto const value = parse("{\"access_token\":\"eyJsecret\x01\"}");
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().text().find("eyJsecret"), std::string::npos) << value.error().text();
    EXPECT_NE(value.error().text().find("line 1"), std::string::npos);
}

TEST(ParseText, StrictRejectsARepeatedKeyAtAnyDepth)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        // No error means the strict reader must accept the text and give the same value as the
        // plain one.
        std::optional<std::string_view> error;
    };
    // Keys are compared within one object only. In the last case the inner "b" does not clash with
    // the outer one, yet the outer "a" must still be remembered after the inner object closed.
    Case const cases[] = {
        {"top level", R"({"hotkey":"F9","llm_enabled":true,"hotkey":"F8"})", "duplicate field `hotkey`"},
        {"nested", R"({"a":{"x":1,"y":[{"x":1}],"x":2}})", "duplicate field `x`"},
        {"same key in sibling objects", R"([{"a":1},{"a":2},{"b":{"a":3}}])", std::nullopt},
        {"same key at different depths", R"({"a":{"a":{"a":1}}})", std::nullopt},
        {"after an inner object closes", R"({"a":{"b":1},"b":2,"a":3})", "duplicate field `a`"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const strict = parse_strict(c.text);
        if (c.error) {
            ASSERT_FALSE(strict.has_value());
            EXPECT_EQ(strict.error().text(), *c.error);
        } else {
            ASSERT_TRUE(strict.has_value()) << strict.error().text();
            EXPECT_EQ(*strict, parse(c.text).value());
        }
    }
    // The plain reader accepts a repeated key and keeps the last value.
    EXPECT_EQ(parse(R"({"a":1,"a":2})").value(), json::parse(R"({"a":2})"));
}

// A value nested deeper than the limit would exhaust the stack in the recursive walks over the
// tree (copy, compare, dump); it must be refused while reading, at any depth, without a crash.
TEST(ParseText, NestingDeeperThanTheLimitIsAnError)
{
    struct Case {
        std::string_view name;
        std::string text;
        bool readable;
    };
    // The number inside adds no level. The mixed text opens two levels per repeat, so a limit of
    // 512 gives 257 repeats and 514 levels. The unclosed text must fail for its depth, not for its
    // missing brackets.
    Case const cases[] = {
        {"arrays at the limit", nested_text(max_nesting_depth, "[", "]"), true},
        {"objects at the limit", nested_text(max_nesting_depth, R"({"a":)", "}"), true},
        {"arrays one level deeper", nested_text(max_nesting_depth + 1, "[", "]"), false},
        {"objects one level deeper", nested_text(max_nesting_depth + 1, R"({"a":)", "}"), false},
        {"arrays and objects mixed", nested_text(max_nesting_depth / 2 + 1, R"([{"a":)", "}]"), false},
        {"a hundred thousand levels", nested_text(100'000, "[", "]"), false},
        {"unclosed, a hundred thousand levels", std::string(100'000, '['), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto read : {&parse, &parse_strict}) {
            auto const value = read(c.text);
            if (c.readable) {
                ASSERT_OK(value);
                EXPECT_EQ(nesting_depth(*value), max_nesting_depth);
            } else {
                ASSERT_ERROR(value);
                EXPECT_EQ(value.error().text(), "nested more than 512 levels deep");
            }
        }
    }
}

TEST(NestingDepth, CountsArraysAndObjectsOnTheDeepestPath)
{
    struct Case {
        std::string_view name;
        json value;
        std::size_t depth;
    };
    // In the last case the first branch reaches depth 2, while the second goes array, object,
    // array, array and reaches 4.
    Case const cases[] = {
        {"scalar", 5, 0},
        {"empty array", json::array(), 1},
        {"object holding an array", {{"a", json::array()}}, 2},
        {"deepest branch last", json::parse(R"([[1],{"b":[[2]]}])"), 4},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nesting_depth(c.value), c.depth);
    }
    EXPECT_EQ(nesting_depth(nested_arrays(100'000)), 100'000u);
}

TEST(DumpText, NeverThrowsOnInvalidUtf8)
{
    // Neither byte can start a UTF-8 sequence, so each becomes its own U+FFFD, written EF BF BD.
    // With the library's default settings a dump would throw here.
    json const value = {{"text", "ok \xff\xfe end"}};
    std::string text;
    ASSERT_NO_THROW(text = dump(value));
    EXPECT_EQ(text, "{\"text\":\"ok \xEF\xBF\xBD\xEF\xBF\xBD end\"}");
}

}
}
