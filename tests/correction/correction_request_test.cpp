/*
 * Runs request_correction against a local scripted HTTP server and checks both directions: the
 * exact request sent, and how each reply turns into a corrected text or an error. Each case starts
 * its own server, so recorded requests belong to that case alone, and a count of one shows that
 * nothing was retried or redirected. The last tests cover the client's time limit, which ends a
 * request that gets no answer.
 */
#include "correction/correction_request.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/result_assertions.h"
#include "support/run_awaitable.h"
#include "support/scripted_http_server.h"

namespace parlavo::correction {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;

// A complete request with a fixed token and prompt; tests change just the members they are about.
CorrectionRequest request_to(std::string api_base)
{
    return {.api_base = std::move(api_base), .access_token = "tok", .system_prompt = "Fix it.", .code_aware = false};
}

// Runs the awaitable to its end and returns its result, so that the tests can be written as plain
// sequential code.
Result<std::string> correct(net::HttpClient const& client, CorrectionRequest request, std::string raw = "hello")
{
    return testing::run_awaitable(request_correction(client, std::move(request), std::move(raw)));
}

// The bytes go out as given, whatever the content type claims, so a case can declare one charset
// and send another.
ScriptedReply body_in(int status, std::string bytes, std::string content_type)
{
    return ScriptedReply::text(status, std::move(bytes)).with_header("Content-Type", std::move(content_type));
}

// ASCII text as UTF-16 little-endian behind its byte-order mark.
std::string utf16le_with_mark(std::string_view ascii)
{
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        // An ASCII character in UTF-16 is its own byte with a zero byte after it in little-endian
        // order: "o" becomes 6F 00.
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(RequestCorrection, OnePostWithTheBearerAndTheBodyKeysSorted)
{
    struct Case {
        std::string_view name;
        std::string base_suffix;
        std::string token;
        std::string authorization;  // as the server reads it: HTTP drops trailing blanks
        bool code_aware;
        std::string body;
    };
    // Slashes at the end of the base are removed before the path is added, so each of the three
    // bases leads to /v1/correct. An empty token still sends the header, with the bearer scheme
    // alone.
    Case const cases[] = {
        {"base without a slash", "", "tok", "Bearer tok", false,
         R"({"code_aware":false,"system_prompt":"Fix it.","text":"hello"})"},
        {"three trailing slashes removed", "///", "tok", "Bearer tok", true,
         R"({"code_aware":true,"system_prompt":"Fix it.","text":"hello"})"},
        {"signed out: an empty bearer", "/", "", "Bearer", false,
         R"({"code_aware":false,"system_prompt":"Fix it.","text":"hello"})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScriptedHttpServer server;
        server.script("", "/v1/correct", {ScriptedReply::json(200, {{"corrected_text", "Hello."}})});
        auto request = request_to(server.base_url() + c.base_suffix);
        request.access_token = c.token;
        request.code_aware = c.code_aware;

        EXPECT_EQ(correct(net::HttpClient::default_client(), request), "Hello.");

        auto const sent = server.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].target, "/v1/correct");
        EXPECT_EQ(sent[0].header("Authorization"), c.authorization);
        // Counted in the full list of headers, since the lookup by name yields one value and would
        // not show a second Content-Type.
        auto const content_types = std::count_if(sent[0].headers.begin(), sent[0].headers.end(),
                                                 [](auto const& h) { return h.first == "Content-Type"; });
        EXPECT_EQ(content_types, 1);
        EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
        // Compared as text rather than as parsed JSON, so the order of the keys and the absence of
        // blanks are part of the check.
        EXPECT_EQ(sent[0].body, c.body);
    }
}

TEST(RequestCorrection, ReplyBecomesTheCorrectedTextOrItsError)
{
    struct Case {
        std::string_view name;
        ScriptedReply reply;
        std::string outcome;  // the text, or the error's display text
        bool succeeds;
    };
    // A byte-order mark decides the encoding first, then the charset in the header, then UTF-8.
    // Broken bytes make a success reply fail, but in an error body they become U+FFFD, so the
    // status and the rest of the message still reach the user. An unknown charset on an error
    // reply puts its own message where the body would be. Any status in these cases other than 200
    // is an error, the redirect included.
    Case const cases[] = {
        {"further members ignored", ScriptedReply::json(200, {{"corrected_text", "Hello."}, {"model", "m"}}), "Hello.",
         true},
        {"an empty text is a text", ScriptedReply::json(200, {{"corrected_text", ""}}), "", true},
        {"a one-element array", ScriptedReply::json(200, {"Hello."}), "Hello.", true},
        {"latin1 declared", body_in(200, "{\"corrected_text\":\"caf\xe9\"}", "application/json; charset=ISO-8859-1"),
         "café", true},
        {"latin1 by its alias, quoted",
         body_in(200, "{\"corrected_text\":\"ol\xe1\"}", R"(application/json;charset="latin1")"), "olá", true},
        {"a UTF-8 byte-order mark", body_in(200, "\xEF\xBB\xBF{\"corrected_text\":\"ok\"}", "application/json"), "ok",
         true},
        {"a UTF-16 byte-order mark outranks the header",
         body_in(200, utf16le_with_mark(R"({"corrected_text":"ok"})"), "application/json; charset=ISO-8859-1"), "ok",
         true},
        {"an empty object", ScriptedReply::json(200, nlohmann::json::object()),
         "Correction error: Failed to parse correction response: missing field `corrected_text`", false},
        {"a member given twice", body_in(200, R"({"corrected_text":"a","corrected_text":"b"})", "application/json"),
         "Correction error: Failed to parse correction response: duplicate field `corrected_text`", false},
        {"a number for the text", ScriptedReply::json(200, {{"corrected_text", 5}}),
         "Correction error: Failed to parse correction response: invalid type: integer `5`, expected a string", false},
        {"bytes that are not UTF-8", body_in(200, "{\"corrected_text\":\"caf\xe9\"}", "application/json"),
         "Correction error: Failed to parse correction response: the body is not valid UTF-8 text", false},
        {"an unknown charset", body_in(200, R"({"corrected_text":"ok"})", "application/json; charset=x-klingon"),
         "Correction error: Failed to parse correction response: unsupported charset \"x-klingon\"", false},
        {"a charset that names a path", body_in(200, R"({"corrected_text":"ok"})", "application/json; charset=../../x"),
         "Correction error: Failed to parse correction response: unsupported charset \"../../x\"", false},
        {"server error", ScriptedReply::text(500, "oops"),
         "Correction error: Proxy correction error 500 Internal Server Error: oops", false},
        {"unauthorized without a body", ScriptedReply::text(401),
         "Correction error: Proxy correction error 401 Unauthorized: ", false},
        {"error body in latin1", body_in(502, "Fehler: ung\xfcltig", "text/plain; charset=iso-8859-1"),
         "Correction error: Proxy correction error 502 Bad Gateway: Fehler: ungültig", false},
        {"error body with broken bytes", ScriptedReply::text(400, "bad \xff"),
         "Correction error: Proxy correction error 400 Bad Request: bad \uFFFD", false},
        {"error body in an unknown charset", body_in(503, "later", "text/plain; charset=x-klingon"),
         "Correction error: Proxy correction error 503 Service Unavailable: unsupported charset \"x-klingon\"", false},
        {"a redirect is not followed", ScriptedReply::text(302, "moved").with_header("Location", "/elsewhere"),
         "Correction error: Proxy correction error 302 Found: moved", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScriptedHttpServer server;
        server.script("POST", "/v1/correct", {c.reply});

        auto const result = correct(net::HttpClient::default_client(), request_to(server.base_url()));

        // A failed case compares the display text of the error. An unexpected success yields
        // "(succeeded)" instead, which keeps the check from reading an error that is not there.
        if (c.succeeds)
            EXPECT_EQ(result, c.outcome);
        else
            EXPECT_EQ(result.has_value() ? "(succeeded)" : result.error().to_string(), c.outcome);
        // Neither an error status nor a redirect may cause a second request.
        EXPECT_EQ(server.request_count(), 1u);
    }
}

TEST(RequestCorrection, NoAnswerFailsTheRequestWithTheClientsReason)
{
    struct Case {
        std::string_view name;
        ScriptedReply reply;
    };
    // A closed connection fails at once, while the silent server holds the request until the
    // client's own limit ends it.
    Case const cases[] = {
        {"connection closed without a word", ScriptedReply::close()},
        {"no answer within the time limit", ScriptedReply::never()},
    };
    // Far shorter than the default of ten seconds, so that the silent case ends quickly.
    auto const client = build_correction_http_client({.request_timeout = 300ms});
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScriptedHttpServer server;
        server.script("POST", "/v1/correct", {c.reply});

        auto const started = std::chrono::steady_clock::now();
        auto const result = correct(client, request_to(server.base_url()));

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), AppError::Kind::Correction);
        EXPECT_TRUE(result.error().message().starts_with("Proxy correction request failed: "))
            << result.error().message();
        // Something must follow the prefix: the client's own reason, whose wording is left open
        // here.
        EXPECT_GT(result.error().message().size(), std::string_view("Proxy correction request failed: ").size());
        // Half the default limit: a client that ignored the 300 ms and waited the full ten seconds
        // would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        // A loaded server may read the request only after the client has given up on it.
        EXPECT_TRUE(server.wait_for_requests(1, 5s));
        // A request without an answer is not sent again.
        EXPECT_EQ(server.request_count(), 1u);
    }
}

TEST(BuildCorrectionHttpClient, TenSecondsUnlessTold)
{
    // Reads the limit from the client's options, so the default is checked without waiting for it.
    EXPECT_EQ(build_correction_http_client().options().timeout, 10s);
    EXPECT_EQ(build_correction_http_client({.request_timeout = 250ms}).options().timeout, 250ms);
}

}
}
