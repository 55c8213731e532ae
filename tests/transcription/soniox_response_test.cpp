/*
 * Checks how read_soniox_response turns one JSON message into a response or an error. The first
 * tests cover what is accepted: members that are left out, null or unknown, and the different
 * forms a number or a label may take. The last is a table of messages that must be refused,
 * matched on part of the error text. Results are asserted with has_value() before they are used,
 * as a result holds either a response or an error.
 */
#include "transcription/soniox_response.h"

#include <gtest/gtest.h>

namespace parlavo::transcription {
namespace {

TEST(SonioxResponse, EmptyObjectIsNothingYet)
{
    auto const response = read_soniox_response("{}");
    // The streamed error() is evaluated only when the assertion fails, which is the one case where
    // an error exists.
    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_TRUE(response->tokens.empty());
    EXPECT_FALSE(response->finished);
    EXPECT_FALSE(response->error_code.has_value());
    EXPECT_FALSE(response->error_message.has_value());
}

TEST(SonioxResponse, ReadsEveryMember)
{
    // A message may carry tokens and an error together; the reader hands over both and leaves the
    // judgement to its caller. A negative total_audio_proc_ms is accepted as it stands.
    auto const response = read_soniox_response(R"({
        "tokens": [
            {"text": " Hello", "start_ms": 10, "end_ms": 250, "is_final": true, "confidence": 0.92,
             "speaker": "1", "language": "en"},
            {"text": "<fin>", "is_final": true, "confidence": 1},
            {"text": " wor", "is_final": false, "speaker": 2}
        ],
        "final_audio_proc_ms": 250, "total_audio_proc_ms": -1, "finished": false,
        "error_code": 503, "error_message": "busy"
    })");
    ASSERT_TRUE(response.has_value()) << response.error().text();
    ASSERT_EQ(response->tokens.size(), 3u);
    auto const& hello = response->tokens[0];
    EXPECT_EQ(hello.text, " Hello");
    EXPECT_EQ(hello.start_ms, 10);
    EXPECT_EQ(hello.end_ms, 250);
    EXPECT_TRUE(hello.is_final);
    EXPECT_EQ(hello.confidence, 0.92);
    EXPECT_EQ(hello.speaker, "1");
    EXPECT_EQ(hello.language, "en");
    EXPECT_FALSE(hello.is_control());
    EXPECT_TRUE(response->tokens[1].is_control());
    // The JSON integer 1 is accepted where a floating point number is expected.
    EXPECT_EQ(response->tokens[1].confidence, 1.0);
    EXPECT_FALSE(response->tokens[2].is_final);
    // Sent as the number 2: integer labels are turned into text, so speakers can be compared as
    // strings whichever form arrives.
    EXPECT_EQ(response->tokens[2].speaker, "2");
    EXPECT_EQ(response->final_audio_proc_ms, 250);
    EXPECT_EQ(response->total_audio_proc_ms, -1);
    EXPECT_EQ(response->error_code, 503);
    EXPECT_EQ(response->error_message, "busy");
}

TEST(SonioxResponse, NullIsAbsentAndUnknownMembersAreSkipped)
{
    // For optional members null reads like a missing member, and finished falls back to false.
    // Unknown members are skipped with whatever is nested in them, both in a token and at the top.
    // A null text is refused, as the table of unreadable messages shows.
    auto const response = read_soniox_response(R"({
        "tokens": [{"text": "a", "is_final": true, "speaker": null, "confidence": null, "extra": [1, {"x": []}]},
                   {"text": "<end>", "is_final": false, "nested": {"deep": {"deeper": null}}}],
        "finished": null, "error_code": null, "error_message": null, "final_audio_proc_ms": null,
        "unknown": {"a": [true, 1.5, "x"]}, "also_unknown": [[]]
    })");
    ASSERT_TRUE(response.has_value()) << response.error().text();
    ASSERT_EQ(response->tokens.size(), 2u);
    EXPECT_FALSE(response->tokens[0].speaker.has_value());
    EXPECT_FALSE(response->tokens[0].confidence.has_value());
    EXPECT_TRUE(response->tokens[1].is_control());
    EXPECT_FALSE(response->finished);
    EXPECT_FALSE(response->error_code.has_value());

    auto const null_tokens = read_soniox_response(R"({"tokens": null, "finished": true})");
    ASSERT_TRUE(null_tokens.has_value()) << null_tokens.error().text();
    EXPECT_TRUE(null_tokens->tokens.empty());
    EXPECT_TRUE(null_tokens->finished);
}

TEST(SonioxResponse, UnreadableMessages)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view error;
    };
    // A repeated member is refused even when its name is unknown. 2147483648 is one above the
    // largest signed 32-bit value, 2147483647. 2.0 is refused for start_ms although it is whole,
    // since it is written as a floating point number. The expected texts are fragments, and the
    // last two are empty: an empty fragment is found in any string, so those cases only require
    // that reading fails.
    Case const cases[] = {
        {"member given twice", R"({"finished": false, "finished": true})", "duplicate field `finished`"},
        {"token member given twice", R"({"tokens": [{"text": "a", "is_final": true, "text": "b"}]})",
         "duplicate field `text`"},
        {"unknown member given twice", R"({"x": 1, "x": 2})", "duplicate field `x`"},
        {"token without is_final", R"({"tokens": [{"text": "a"}]})", "missing field `is_final`"},
        {"token without text", R"({"tokens": [{"is_final": true}]})", "missing field `text`"},
        {"null text", R"({"tokens": [{"text": null, "is_final": true}]})", "invalid type: null, expected a string"},
        {"number as text", R"({"tokens": [{"text": 5, "is_final": true}]})",
         "invalid type: integer `5`, expected a string"},
        {"string as is_final", R"({"tokens": [{"text": "a", "is_final": "yes"}]})",
         "invalid type: string \"yes\", expected a boolean"},
        {"fraction as speaker", R"({"tokens": [{"text": "a", "is_final": true, "speaker": 1.5}]})",
         "invalid type: floating point `1.5`, expected a string or an integer"},
        {"boolean as speaker", R"({"tokens": [{"text": "a", "is_final": true, "speaker": true}]})",
         "invalid type: boolean `true`, expected a string or an integer"},
        {"object as speaker", R"({"tokens": [{"text": "a", "is_final": true, "speaker": {}}]})",
         "invalid type: map, expected a string or an integer"},
        {"fraction where an integer belongs", R"({"tokens": [{"text": "a", "is_final": true, "start_ms": 2.0}]})",
         "invalid type: floating point"},
        {"string as confidence", R"({"tokens": [{"text": "a", "is_final": true, "confidence": "high"}]})",
         "expected f64"},
        {"error code beyond 32 bits", R"({"error_code": 2147483648})",
         "invalid value: integer `2147483648`, expected i32"},
        {"number as error message", R"({"error_code": 1, "error_message": 7})", "expected a string"},
        {"string as finished", R"({"finished": "true"})", "expected a boolean"},
        {"object as tokens", R"({"tokens": {}})", "invalid type: map, expected a sequence"},
        {"token that is not an object", R"({"tokens": ["a"]})", "expected struct SonioxToken"},
        {"array at the top", R"([])", "invalid type: sequence, expected struct SonioxResponse"},
        {"not JSON", "hello", ""},
        {"empty text", "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const response = read_soniox_response(c.text);
        // A failed ASSERT leaves the whole test, so the cases after it are not run; a wrong error
        // text only marks the failure and the loop goes on.
        ASSERT_FALSE(response.has_value());
        EXPECT_NE(response.error().text().find(c.error), std::string::npos) << response.error().text();
    }
}

}
}
