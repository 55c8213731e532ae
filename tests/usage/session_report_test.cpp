/*
 * Checks the usage report from its JSON body to the background call that posts it, against a fake
 * API server with scripted replies. A single post is sorted into success, rejection or failure;
 * sending a report builds on that and repeats only a failure, once. What sending did is read from
 * the log, the requests the server received and the manual clock.
 */
#include "usage/session_report.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "support/fake_api_server.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/run_awaitable.h"

namespace parlavo::usage {
namespace {

using namespace std::chrono_literals;
using testing::FakeApiServer;
using testing::LogCapture;
using testing::ManualClock;
using testing::ScriptedReply;

// The expected log lines and the JSON text below repeat these numbers, so they change together.
constexpr SessionReport report{.audio_seconds = 12, .correction_count = 1, .word_count = 40};

// Keeps only the records logged under the usage target, each as its level and message, such as
// "INFO Retrying session report (attempt 2/2)...". Records of other parts would otherwise upset
// the exact comparison of the lists.
std::vector<std::string> usage_log(LogCapture const& log)
{
    std::vector<std::string> lines;
    for (auto const& record : log.records()) {
        if (record.target == "parlavo_lib::usage")
            lines.push_back(std::string(devlog::level_name(record.level)) + " " + record.message);
    }
    return lines;
}

// The dictation count is not a field of the report: the body adds it as 1. The JSON library sorts
// object keys, so the text can be compared exactly.
TEST(SessionReport, BodyCountsOneDictation)
{
    EXPECT_EQ(report.to_json_value().dump(),
              R"({"audio_seconds":12,"correction_count":1,"dictation_count":1,"word_count":40})");
}

TEST(PostUsageJson, SortsAnswersIntoSuccessRejectionAndFailure)
{
    using Kind = UsagePostOutcome::Kind;
    struct Case {
        std::string_view name;
        ScriptedReply reply;
        Kind kind;
        std::string message;
    };
    // A 2xx answer succeeds and its body is ignored, a 4xx answer is a rejection, and the redirect
    // and the 503 are failures. The message is the status, its name, a colon and the body, so an
    // empty body leaves the colon and a space at the end.
    Case const cases[] = {
        {"ok", ScriptedReply::text(200, "ignored"), Kind::Success, ""},
        {"no content", ScriptedReply::text(204), Kind::Success, ""},
        {"unauthorized", ScriptedReply::text(401, "bad token"), Kind::Rejected, "401 Unauthorized: bad token"},
        {"unregistered client error", ScriptedReply::text(499), Kind::Rejected, "499 <unknown status code>: "},
        {"redirect", ScriptedReply::text(302, "moved"), Kind::Failed, "302 Found: moved"},
        {"server error", ScriptedReply::text(503, "later"), Kind::Failed, "503 Service Unavailable: later"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApiServer api;
        api.http().script("POST", "/v1/report-session", {c.reply});

        auto const outcome = testing::run_awaitable(post_usage_json(
            net::HttpClient::default_client(), api.base_url() + "/v1/report-session", "tok", report.to_json_value()));

        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.message, c.message);
        auto const sent = api.http().requests();
        // Exactly one request also shows that the redirect was not followed and that a failure is
        // not repeated at this level. It must hold before the first element is read.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
        EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
        EXPECT_EQ(sent[0].json(), report.to_json_value());
    }
}

TEST(PostUsageJson, NoAnswerIsAFailureWithTheTransportError)
{
    FakeApiServer api;
    api.http().script("POST", "/v1/report-session", {ScriptedReply::close()});

    auto const outcome = testing::run_awaitable(
        post_usage_json(net::HttpClient::default_client(), api.base_url() + "/v1/report-session", "tok", {}));

    EXPECT_EQ(outcome.kind, UsagePostOutcome::Kind::Failed);
    // The text comes from the transport and is not fixed here; it only must not be empty.
    EXPECT_FALSE(outcome.message.empty());
}

TEST(SendSessionReport, RetriesOnceOnlyAfterAFailure)
{
    struct Case {
        std::string_view name;
        std::vector<ScriptedReply> replies;
        std::vector<std::string> log;
    };
    // A rejection is final on the first attempt. On the second attempt a 400 is logged with the
    // same "failed after retry" line as any other bad answer.
    Case const cases[] = {
        {"first attempt succeeds",
         {ScriptedReply::text(200)},
         {"INFO Session reported: 12s audio, 1 corrections, 40 words"}},
        {"rejection is final",
         {ScriptedReply::text(401, "expired")},
         {"WARN Session report rejected (not retrying): 401 Unauthorized: expired"}},
        {"server error then success",
         {ScriptedReply::text(500, "oops"), ScriptedReply::text(200)},
         {"WARN Session report failed (attempt 1/2): 500 Internal Server Error: oops",
          "INFO Retrying session report (attempt 2/2)...",
          "INFO Session reported on retry: 12s audio, 1 corrections, 40 words"}},
        {"server error then rejection",
         {ScriptedReply::text(502), ScriptedReply::text(400, "bad")},
         {"WARN Session report failed (attempt 1/2): 502 Bad Gateway: ",
          "INFO Retrying session report (attempt 2/2)...",
          "WARN Session report failed after retry: 400 Bad Request: bad"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApiServer api;
        ManualClock clock;
        LogCapture log;
        api.http().script("POST", "/v1/report-session", c.replies);

        testing::run_awaitable(clock, send_session_report(ReportOptions::from({}, clock),
                                                          api.base_url() + "/v1/report-session", "tok", report));

        EXPECT_EQ(usage_log(log), c.log);
        // As many requests as scripted replies: none was left unused, and there was no third
        // attempt.
        EXPECT_EQ(api.http().request_count(), c.replies.size());
        // The two seconds are the pause before the retry, measured on the manual clock. When the
        // first attempt settles the matter, no time passes on it.
        EXPECT_EQ(clock.elapsed(), c.replies.size() == 2 ? 2s : 0s);
        for (auto const& request : api.http().requests())
            EXPECT_EQ(request.json(), report.to_json_value());
    }
}

TEST(SendSessionReport, AServerThatNeverAnswersCostsTwoTimeLimits)
{
    FakeApiServer api;
    ManualClock clock;
    LogCapture log;
    api.http().script("POST", "/v1/report-session", {ScriptedReply::never(), ScriptedReply::never()});
    usage::Timings timings;
    // Shortens the limit of each attempt, and must be set before the options are made from these
    // timings.
    timings.usage_report_request_timeout = 200ms;

    testing::run_awaitable(clock, send_session_report(ReportOptions::from(timings, clock),
                                                      api.base_url() + "/v1/report-session", "tok", report));

    auto const lines = usage_log(log);
    // The lines are the first failure, the retry notice and the final failure. The ends of the
    // failure lines come from the transport, so only their beginnings are compared.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("WARN Session report failed (attempt 1/2): "));
    EXPECT_TRUE(lines[2].starts_with("WARN Session report failed after retry: "));
    // A loaded server may read a request only after the client has given up on it.
    EXPECT_TRUE(api.http().wait_for_requests(2, 5s));
    EXPECT_EQ(api.http().request_count(), 2u);
}

TEST(ReportSession, PostsInTheBackgroundOnlyWithAToken)
{
    FakeApiServer api;
    // Declared after the server, so it is destroyed first, while the server its tasks talk to
    // still exists.
    runtime::Runtime runtime(1);
    auto const options = ReportOptions::from({});

    // The empty token must keep this call from posting. The next call has a token, and a base URL
    // whose trailing slashes must not reach the request path.
    report_session(runtime.executor(), options, api.base_url(), "", report);
    report_session(runtime.executor(), options, api.base_url() + "///", "tok", report);

    ASSERT_TRUE(api.http().wait_for_requests(1, 5s));
    // The calls return before anything is sent, so a missing request can only be shown by waiting
    // for it. A passing run spends the whole 300 ms here.
    EXPECT_FALSE(api.http().wait_for_requests(2, 300ms));
    auto const sent = api.http().requests();
    EXPECT_EQ(sent[0].target, "/v1/report-session");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
}

}
}
