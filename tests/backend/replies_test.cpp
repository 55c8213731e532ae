/*
 * Feeds JSON texts through read_reply for three reply types and checks which are accepted, which
 * values come out and how a refusal is worded. Bodies are wrapped by answer in the same successful
 * response, and error_of turns a result into one comparable string. The cases share their rules:
 * objects may carry extra members, arrays give the fields by position, and a missing key is
 * refused.
 */
#include "backend/replies.h"

#include <optional>

#include <gtest/gtest.h>

namespace parlavo::backend {
namespace {

// Status and headers are the same for every body, so two rows can differ in outcome through their
// text alone.
net::HttpResponse answer(std::string body) { return net::HttpResponse(200, {}, std::move(body)); }

// An accepted body yields the word "read", so a test that expects an error fails with a readable
// difference instead of asking a successful reply for its error.
template <typename Reply> std::string error_of(std::string body)
{
    auto const reply = read_reply<Reply>(answer(std::move(body)));
    return reply.has_value() ? "read" : reply.error().text();
}

TEST(CredentialResponse, ReadsTokenAndLifetime)
{
    // The token doubles as the verdict: without one the body must be refused, while an empty
    // string is a token that must be read. The lifetime is compared for accepted bodies alone.
    struct Case {
        std::string_view name;
        std::string body;
        std::optional<std::string> token = std::nullopt;
        std::uint64_t expires_in = 0;
    };
    // 18446744073709551615 is the largest 64-bit unsigned value and must arrive exactly, which a
    // detour through a double would not allow. 1e3 equals 1000 but is refused like 1.5, since the
    // lifetime must be written as a plain integer.
    Case const cases[] = {
        {.name = "object", .body = R"({"stt_token":"abc","expires_in":60})", .token = "abc", .expires_in = 60},
        {.name = "extra keys",
         .body = R"({"region":"eu","stt_token":"abc","expires_in":1,"x":[1]})",
         .token = "abc",
         .expires_in = 1},
        {.name = "empty token", .body = R"({"stt_token":"","expires_in":3600})", .token = "", .expires_in = 3600},
        {.name = "array form", .body = R"(["abc",7])", .token = "abc", .expires_in = 7},
        {.name = "largest lifetime",
         .body = R"({"stt_token":"a","expires_in":18446744073709551615})",
         .token = "a",
         .expires_in = 18446744073709551615u},
        {.name = "lifetime missing", .body = R"({"stt_token":"abc"})"},
        {.name = "token missing", .body = R"({"expires_in":5})"},
        {.name = "negative lifetime", .body = R"({"stt_token":"abc","expires_in":-5})"},
        {.name = "fractional lifetime", .body = R"({"stt_token":"abc","expires_in":1.5})"},
        {.name = "lifetime with exponent", .body = R"({"stt_token":"abc","expires_in":1e3})"},
        {.name = "lifetime as text", .body = R"({"stt_token":"abc","expires_in":"60"})"},
        {.name = "token as number", .body = R"({"stt_token":5,"expires_in":60})"},
        {.name = "key given twice", .body = R"({"stt_token":"a","stt_token":"b","expires_in":60})"},
        {.name = "not json", .body = "<html>"},
        {.name = "empty body", .body = ""},
        {.name = "null", .body = "null"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const reply = read_reply<CredentialResponse>(answer(c.body));
        // Once this holds, a readable reply implies that the row has a token, so dereferencing it
        // below is valid. A mismatch ends the whole test, and later rows do not run.
        ASSERT_EQ(reply.has_value(), c.token.has_value());
        if (reply.has_value()) {
            EXPECT_EQ(reply->stt_token, *c.token);
            EXPECT_EQ(reply->expires_in, c.expires_in);
        }
    }
}

TEST(CredentialResponse, ErrorsNameTheFault)
{
    // The texts are compared whole, so the field name, the backticks and the offending value are
    // all part of what callers can rely on.
    EXPECT_EQ(error_of<CredentialResponse>(R"({"stt_token":"abc"})"), "missing field `expires_in`");
    EXPECT_EQ(error_of<CredentialResponse>(R"({"stt_token":"a","stt_token":"b","expires_in":1})"),
              "duplicate field `stt_token`");
    EXPECT_EQ(error_of<CredentialResponse>(R"({"stt_token":"abc","expires_in":-5})"),
              "invalid value: integer `-5`, expected u64");
}

TEST(SettingsResponse, TakesAnyValueButRequiresTheKey)
{
    // The unrelated "version" member is ignored, and the value under "settings" is handed over as
    // parsed.
    auto const object = read_reply<SettingsResponse>(answer(R"({"settings":{"llm_enabled":false},"version":3})"));
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->settings, nlohmann::json({{"llm_enabled", false}}));

    // A key that is present with null is not a missing key: the reply is read and holds a JSON
    // null.
    auto const null_value = read_reply<SettingsResponse>(answer(R"({"settings":null})"));
    ASSERT_TRUE(null_value.has_value());
    EXPECT_TRUE(null_value->settings.is_null());

    // The outer array is the positional form with one field, so [[1,2]] yields the inner [1,2] as
    // the settings.
    auto const array_form = read_reply<SettingsResponse>(answer(R"([[1,2]])"));
    ASSERT_TRUE(array_form.has_value());
    EXPECT_EQ(array_form->settings, nlohmann::json::array({1, 2}));

    EXPECT_EQ(error_of<SettingsResponse>(R"({"ok":true})"), "missing field `settings`");
    EXPECT_EQ(error_of<SettingsResponse>(R"("settings")"),
              R"(invalid type: string "settings", expected struct SettingsResponse)");
}

TEST(PollResponse, ReadsBothTokensFromObjectOrPair)
{
    struct Case {
        std::string_view name;
        std::string body;
        bool readable;
    };
    // The positional form needs exactly two entries, so one or three are refused, although extra
    // members of an object are ignored. Readable rows use "a" and "r" throughout, which lets the
    // loop compare against fixed values.
    Case const cases[] = {
        {.name = "object", .body = R"({"access_token":"a","refresh_token":"r"})", .readable = true},
        {.name = "extra members", .body = R"({"access_token":"a","refresh_token":"r","user":{}})", .readable = true},
        {.name = "pair", .body = R"(["a","r"])", .readable = true},
        {.name = "refresh token missing", .body = R"({"access_token":"a"})", .readable = false},
        {.name = "three texts", .body = R"(["a","r","x"])", .readable = false},
        {.name = "one text", .body = R"(["a"])", .readable = false},
        {.name = "refresh token null", .body = R"({"access_token":"a","refresh_token":null})", .readable = false},
        {.name = "access token twice",
         .body = R"({"access_token":"a","access_token":"b","refresh_token":"r"})",
         .readable = false},
        {.name = "empty body", .body = "", .readable = false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const reply = read_reply<PollResponse>(answer(c.body));
        ASSERT_EQ(reply.has_value(), c.readable);
        if (reply.has_value()) {
            EXPECT_EQ(reply->access_token, "a");
            EXPECT_EQ(reply->refresh_token, "r");
        }
    }
}

}
}
