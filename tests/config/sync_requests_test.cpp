/*
 * Drives push_settings and fetch_remote_settings against a fake HTTP server and checks both what
 * goes over the wire and what the caller learns. A push hands nothing back to the test, so its
 * outcome is read from the server's recorded requests and from the captured log. A fetch returns
 * either the settings or an error, which pull folds into one string. Failures are produced by
 * scripting the server's reply to a given method and path, with a new server for each case so that
 * request counts start at zero.
 */
#include <gtest/gtest.h>

#include "config/sync.h"
#include "support/fake_api_server.h"
#include "support/log_capture.h"
#include "support/run_awaitable.h"

namespace parlavo::config {
namespace {

using namespace std::chrono_literals;
using testing::FakeApiServer;
using testing::LogCapture;
using testing::ScriptedReply;

constexpr auto request_timeout = 10s;

void push(std::string base_url, settings::AppSettings const& settings,
          std::chrono::milliseconds timeout = request_timeout)
{
    testing::run_awaitable(push_settings(std::move(base_url), "token-1", settings, timeout));
}

// Gives the settings as JSON text on success and the error text on failure, so one string
// comparison covers either outcome.
std::string pull(std::string base_url)
{
    auto const reply = testing::run_awaitable(fetch_remote_settings(std::move(base_url), "token-1", request_timeout));
    return reply.has_value() ? reply->settings.dump() : reply.error().to_string();
}

TEST(PushSettings, PutsThePayloadWithTheBearerToken)
{
    FakeApiServer api;
    LogCapture log;
    settings::AppSettings settings;
    settings.custom_instructions = "Be brief.";

    // The extra slashes must not reach the request: the target expected below is "/v1/settings",
    // not "///v1/settings".
    push(api.base_url() + "//", settings);

    auto const sent = api.http().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PUT");
    EXPECT_EQ(sent[0].target, "/v1/settings");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // Comparing text with text works because both sides are dumped with their object keys in
    // sorted order.
    EXPECT_EQ(sent[0].body, nlohmann::json({{"settings", build_settings_payload(settings)}}).dump());
    EXPECT_EQ(api.remote_settings()["custom_instructions"], "Be brief.");
    EXPECT_TRUE(log.contains(devlog::Level::Debug, "Settings pushed to remote"));
}

TEST(PushSettings, LogsEachFailureAndSendsOnce)
{
    struct Case {
        std::string_view name;
        ScriptedReply reply;
        std::string log;
    };
    // The last two cases give the message only up to the colon, which keeps the test independent
    // of how the transport words its error.
    Case const cases[] = {
        {"unauthorized", ScriptedReply::text(401, "no"), "Failed to push settings to remote: status 401 Unauthorized"},
        {"server error", ScriptedReply::text(500),
         "Failed to push settings to remote: status 500 Internal Server Error"},
        {"connection closed", ScriptedReply::close(), "Failed to push settings to remote: "},
        {"no answer in time", ScriptedReply::never(), "Failed to push settings to remote: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApiServer api;
        LogCapture log;
        api.http().script("PUT", "/v1/settings", {c.reply});

        // The short timeout keeps the case without an answer from waiting the full ten seconds.
        push(api.base_url(), {}, 300ms);

        // A loaded server may read the request only after the client has given up on it.
        EXPECT_TRUE(api.http().wait_for_requests(1, 5s));
        // One request and no more: a failed push is not retried.
        EXPECT_EQ(api.http().request_count(), 1u);
        EXPECT_TRUE(log.contains(devlog::Level::Warn, c.log));
        EXPECT_FALSE(log.contains("Settings pushed to remote"));
        EXPECT_EQ(api.remote_settings(), nlohmann::json::object());
    }
}

TEST(PushSettings, SendsNothingWithoutAClient)
{
    FakeApiServer api;
    LogCapture log;

    // With a timeout of zero the push fails while building its client, before any connection is
    // made, so the log carries a different message from that of a failed request.
    push(api.base_url(), {}, 0ms);

    EXPECT_EQ(api.http().request_count(), 0u);
    EXPECT_TRUE(log.contains(devlog::Level::Warn, "Failed to build HTTP client for settings push: "));
}

TEST(FetchRemoteSettings, ReadsTheServersCopy)
{
    FakeApiServer api;
    api.set_remote_settings({{"llm_enabled", false}});

    EXPECT_EQ(pull(api.base_url() + "/"), R"({"llm_enabled":false})");

    auto const sent = api.http().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].target, "/v1/settings");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer token-1");
}

TEST(FetchRemoteSettings, FailuresNameTheirCause)
{
    struct Case {
        std::string_view name;
        ScriptedReply reply;
        std::string expected;
    };
    // The reply with settings given twice is written as raw text because a JSON object built in
    // code holds a key just once.
    Case const cases[] = {
        {"unauthorized", ScriptedReply::text(401, "no"),
         "Config error: Failed to fetch remote settings: status 401 Unauthorized"},
        {"reply without settings", ScriptedReply::json(200, {{"ok", true}}),
         "Config error: Failed to parse remote settings: missing field `settings`"},
        {"settings given twice", ScriptedReply::text(200, R"({"settings":{},"settings":null})"),
         "Config error: Failed to parse remote settings: duplicate field `settings`"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApiServer api;
        api.http().script("GET", "/v1/settings", {c.reply});
        EXPECT_EQ(pull(api.base_url()), c.expected);
    }
}

}
}
