/*
 * Runs the Google sign-in poll against a scripted HTTP server, a manual clock and a fake token
 * store, and checks what the user, the log and the store get when it ends. Each test prepares the
 * replies first, drives the poll to its end, and only then reads the recorded requests, events and
 * window requests. Waits between attempts pass on the manual clock, so sixty attempts can be
 * checked by exact times. The fixture is shared by all the polls within one test, so a loop over
 * cases has to mind what earlier cases left behind.
 */
#include "auth/google_poll.h"

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account_fixture.h"
#include "account_tokens.h"
#include "core/recording_guard.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/run_awaitable.h"
#include "support/scripted_http_server.h"

namespace parlavo::auth {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;
using support::ScriptedReply;

// The last segment is the poll id that the tests pass to poll_google_sign_in; a request built from
// any other id would not match.
constexpr std::string_view poll_path = "/v1/auth/poll/poll-1";

// Failures of every kind carry the same error code, so only the message tells a real timeout from,
// say, a 404.
nlohmann::json timed_out(std::string message) { return {{"error", "poll_timeout"}, {"message", std::move(message)}}; }

class GooglePoll : public AccountFixture {
protected:
    void SetUp() override { make_manager(); }

    // Call this once for each poll: every call registers a new browser sign-in with the callback
    // gate, which the poll then has to settle.
    GooglePollLinks poll_links()
    {
        return {
            .auth = manager(),
            .events = events,
            .windows = events.recorded,
            .clock = clock,
            .timings = timings,
            // The command opens the browser first, which then waits for the link as well.
            .callback_gate = callback_gate,
            .browser_sign_in = callback_gate.expect(CallbackFlow::BrowserSignIn),
            // Trailing "/" must not reach the path.
            .api_base_url = [this](settings::AppSettings const&) { return api.base_url() + "//"; },
        };
    }

    // Returns once the poll has ended, so the recordings can be read straight afterwards.
    void run_poll() { support::run_awaitable(clock, poll_google_sign_in(poll_links(), "poll-1")); }

    std::vector<support::EmittedEvent> auth_errors() const { return events.recorded.events_named("auth-error"); }

    support::ManualClock clock;
    // Tests that need a shorter poll or request limit change this before they start the poll.
    auth::Timings timings;
    support::ScriptedHttpServer api;
};

// The first question comes after one full interval, at 5 s, and the sixtieth at 60 x 5 s = 300 s.
// The poll gives up right after that answer, without waiting another interval.
TEST_F(GooglePoll, SixtyPendingAnswersFiveSecondsApartThenGiveUp)
{
    support::LogCapture log;
    // Guards asked_at while requests are being answered; the test body reads it without the lock,
    // after the poll has ended.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::duration> asked_at;
    api.handle_prefix("GET", "/v1/auth/poll/", [&](auto const&) {
        std::lock_guard lock(mutex);
        asked_at.push_back(clock.elapsed());
        return ScriptedReply::text(202, R"({"status":"pending"})");
    });

    run_poll();

    std::vector<std::chrono::steady_clock::duration> expected;
    for (int attempt = 1; attempt <= 60; ++attempt)
        expected.push_back(attempt * 5s);
    EXPECT_EQ(asked_at, expected);
    EXPECT_EQ(clock.elapsed(), 300s);
    for (auto const& request : api.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, poll_path);
        // The poll id in the path is all the request has to show; no key or token goes with it.
        EXPECT_FALSE(request.has_header("Authorization"));
        EXPECT_FALSE(request.has_header("apikey"));
        EXPECT_TRUE(request.body.empty());
    }
    // The whole list is compared, so this also proves that no other event was sent.
    EXPECT_EQ(events.recorded.events(),
              (std::vector<support::EmittedEvent>{
                  {"main", "auth-error", timed_out("Authentication timed out. Please try again.")}}));
    EXPECT_TRUE(events.recorded.window_requests().empty());
    EXPECT_TRUE(log.contains(devlog::Level::Warn, "Google OAuth poll: timed out after 5 minutes"));
}

// A 202 keeps the poll going even without a body, so the status alone means pending. The tokens
// come with the third answer, at 3 x 5 s = 15 s.
TEST_F(GooglePoll, FinishedSignInActivatesTheTokensAndShowsTheMainWindow)
{
    support::LogCapture log;
    auto const access_token = ana_token();
    api.script(
        "GET", std::string(poll_path),
        {ScriptedReply::text(202), ScriptedReply::text(202),
         ScriptedReply::json(200, {{"access_token", access_token}, {"refresh_token", "r-1"}, {"user", {{"id", 1}}}})});

    run_poll();

    EXPECT_EQ(api.request_count(), 3u);
    EXPECT_EQ(clock.elapsed(), 15s);
    EXPECT_EQ(token_store->stored(), (platform::TokenPair{access_token, "r-1"}));
    EXPECT_EQ(events.recorded.events_named("auth-state-changed").size(), 1u);
    EXPECT_TRUE(auth_errors().empty());
    // The order counts: the window is shown before it is given the focus.
    EXPECT_EQ(events.recorded.window_requests(),
              (std::vector<support::WindowRequest>{{"main", support::WindowAction::Show},
                                                   {"main", support::WindowAction::Focus}}));
    EXPECT_TRUE(log.contains(devlog::Level::Info, "Google OAuth poll: tokens received, session activated"));
    // Neither token may turn up in any captured record, whatever its level.
    for (auto const& record : log.records()) {
        EXPECT_EQ(record.message.find(access_token), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find("r-1"), std::string::npos) << record.message;
    }
}

// Only a 202 leads to another attempt. The request counts show that a bad reply is not asked for
// again.
TEST_F(GooglePoll, AnyOtherOutcomeEndsThePollAtOnce)
{
    struct Case {
        std::string_view name;
        std::vector<ScriptedReply> replies;
        std::size_t requests;
        std::string message;  // the whole message, or its start when `prefix_only`
        bool prefix_only = false;
    };
    // A 204 counts as a finished sign-in, not as pending, and then fails because its empty body
    // cannot be parsed. The reason there is the JSON parser's own wording, so only the start of
    // the message is fixed.
    Case const cases[] = {
        {"reply without refresh token",
         {ScriptedReply::json(200, {{"access_token", "a"}})},
         1,
         "Authentication timed out: Config error: Failed to parse poll response: missing field `refresh_token`"},
        {"token of another type",
         {ScriptedReply::json(200, {{"access_token", "a"}, {"refresh_token", 5}})},
         1,
         "Authentication timed out: Config error: Failed to parse poll response: invalid type: integer `5`, expected a "
         "string"},
        {"no content",
         {ScriptedReply::text(202), ScriptedReply::text(204)},
         2,
         "Authentication timed out: Config error: Failed to parse poll response: ",
         true},
        {"member given twice",
         {ScriptedReply::text(200, R"({"access_token":"a","refresh_token":"r","access_token":"b"})")},
         1,
         "Authentication timed out: Config error: Failed to parse poll response: duplicate field `access_token`"},
        {"unknown poll",
         {ScriptedReply::text(404, "no such poll")},
         1,
         "Authentication timed out: Config error: Poll failed (404 Not Found): no such poll"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Events and requests of the previous case would otherwise be counted in this one.
        events.recorded.clear();
        api.clear_requests();
        support::LogCapture log;
        api.script("GET", std::string(poll_path), c.replies);

        run_poll();

        EXPECT_EQ(api.request_count(), c.requests);
        auto const errors = auth_errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].payload["error"], "poll_timeout");
        auto const message = errors[0].payload["message"].get<std::string>();
        if (c.prefix_only) {
            EXPECT_TRUE(message.starts_with(c.message)) << message;
            EXPECT_GT(message.size(), c.message.size());
        } else {
            EXPECT_EQ(message, c.message);
        }
        // The log gets the error without the words added for the user: "Authentication timed out:
        // Config error: X" is logged as "Google OAuth poll error: Config error: X".
        auto const shown = message.substr(std::string_view("Authentication timed out: ").size());
        EXPECT_TRUE(log.contains(devlog::Level::Warn, "Google OAuth poll error: " + shown));
        EXPECT_TRUE(events.recorded.window_requests().empty());
    }
    // Covers all the cases together: a reply with only one usable token must not be stored in
    // part.
    EXPECT_EQ(token_store->write_count(), 0);
}

TEST_F(GooglePoll, AConnectionFailureOnTheThirdAttemptIsNotRetried)
{
    // The server lives only for the inner block. Its address is kept so that the third attempt
    // finds nobody listening.
    std::string closed_url;
    {
        support::ScriptedHttpServer gone;
        closed_url = gone.base_url();
    }
    api.handle_prefix("GET", "/v1/auth/poll/", [](auto const&) { return ScriptedReply::text(202); });
    int asked = 0;
    auto links = poll_links();
    links.api_base_url = [&](settings::AppSettings const&) { return ++asked < 3 ? api.base_url() : closed_url; };

    support::run_awaitable(clock, poll_google_sign_in(std::move(links), "poll-1"));

    // The function is asked once per attempt, so a retry would have made this 4.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(api.request_count(), 2u);
    auto const errors = auth_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].payload["message"].get<std::string>().starts_with(
        "Authentication timed out: Config error: Poll request failed: "));
}

// The scripted reply never comes, so the 200 ms limit ends the request. That fails the poll; it
// does not count as one more pending answer.
TEST_F(GooglePoll, EachRequestHasItsOwnTimeLimit)
{
    timings.google_poll_request_timeout = 200ms;
    api.script("GET", std::string(poll_path), {ScriptedReply::never()});
    run_poll();
    auto const errors = auth_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].payload["message"].get<std::string>().starts_with(
        "Authentication timed out: Config error: Poll request failed: "));
}

// The tokens arrive in good order but the store refuses them. The user then sees the store's own
// error text, and the window stays as it was.
TEST_F(GooglePoll, FailedActivationIsReportedWithItsOwnText)
{
    token_store->fail_writes(true);
    api.script("GET", std::string(poll_path),
               {ScriptedReply::json(200, {{"access_token", ana_token()}, {"refresh_token", "r"}})});
    run_poll();
    EXPECT_EQ(auth_errors(),
              (std::vector<support::EmittedEvent>{
                  {"main", "auth-error",
                   timed_out("Authentication timed out: Config error: fake credential store cannot be written")}}));
    EXPECT_TRUE(events.recorded.window_requests().empty());
}

// The first attempt goes to one server and the second to another. Were the base worked out only
// once, the second server would see no request.
TEST_F(GooglePoll, TheApiBaseIsWorkedOutForEveryAttempt)
{
    support::ScriptedHttpServer moved;
    api.script("GET", std::string(poll_path), {ScriptedReply::text(202)});
    moved.script("GET", std::string(poll_path),
                 {ScriptedReply::json(200, {{"access_token", ana_token()}, {"refresh_token", "r"}})});
    std::atomic<int> asked = 0;
    auto links = poll_links();
    links.api_base_url = [&](settings::AppSettings const&) {
        return ++asked == 1 ? api.base_url() : moved.base_url() + "/";
    };

    support::run_awaitable(clock, poll_google_sign_in(std::move(links), "poll-1"));

    EXPECT_EQ(api.request_count(), 1u);
    EXPECT_EQ(moved.request_count(), 1u);
    EXPECT_TRUE(token_store->stored().has_value());
}

// Once the poll has ended, the user has been told how the sign-in went: its callback link
// coming later must not sign anyone in.
TEST_F(GooglePoll, AnEndedPollNoLongerWaitsForTheCallbackLink)
{
    // Two pending answers now use up all the attempts, which makes the first case give up.
    timings.google_poll_attempts = 2;
    struct Case {
        std::string_view name;
        std::vector<ScriptedReply> replies;
    };
    Case const cases[] = {
        {"gave up", {ScriptedReply::text(202), ScriptedReply::text(202)}},
        {"failed", {ScriptedReply::text(404, "no such poll")}},
        {"signed in", {ScriptedReply::json(200, {{"access_token", ana_token()}, {"refresh_token", "r"}})}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        api.script("GET", std::string(poll_path), c.replies);
        run_poll();
        // Checked after every case, because each run registers its own wait for the link.
        expect_stray_link_dropped();
    }
}

TEST_F(GooglePoll, ADictationInProgressKeepsTheMainWindowBack)
{
    core::enter_recording();
    // The two replies serve the two polls in turn: the first signs in, the second fails.
    api.script(
        "GET", std::string(poll_path),
        {ScriptedReply::json(200, {{"access_token", ana_token()}, {"refresh_token", "r"}}), ScriptedReply::text(404)});
    run_poll();
    EXPECT_TRUE(token_store->stored().has_value());
    EXPECT_TRUE(events.recorded.events().empty());
    EXPECT_TRUE(events.recorded.window_requests().empty());

    run_poll();
    // A failure is still reported during a dictation; only the window is held back.
    EXPECT_EQ(auth_errors().size(), 1u);
    EXPECT_TRUE(events.recorded.window_requests().empty());
}

}
}
