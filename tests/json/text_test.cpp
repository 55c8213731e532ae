#include "json/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace parlavo::json {
namespace {

using nlohmann::json;

TEST(ParseText, ReadsOneDocument)
{
    auto const value = parse(" {\"b\":[1,-2,0.5,\"ç\"],\"a\":null} \n");
    ASSERT_TRUE(value.has_value()) << value.error().text();
    EXPECT_EQ(value->dump(), R"({"a":null,"b":[1,-2,0.5,"ç"]})");
}

TEST(ParseText, SyntaxErrorsCarryTheirPosition)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        Position position;
    };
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
        std::optional<std::string_view> error;
    };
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
    EXPECT_EQ(parse(R"({"a":1,"a":2})").value(), json::parse(R"({"a":2})"));
}

TEST(DumpText, NeverThrowsOnInvalidUtf8)
{
    json const value = {{"text", "ok \xff\xfe end"}};
    std::string text;
    ASSERT_NO_THROW(text = dump(value));
    EXPECT_EQ(text, "{\"text\":\"ok \xEF\xBF\xBD\xEF\xBF\xBD end\"}");
}

}
}
