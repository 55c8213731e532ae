// A background refresh whose answer arrives after the session has changed hands: the
// answer belongs to a session that is gone and must not bring it back or end the new one.
#include "auth/background_refresh.h"

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "refresh_fixture.h"
#include "runtime/sleep.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"

namespace parlavo::auth {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;
using support::run_awaitable;
using support::ScriptedReply;

using RefreshRace = RefreshFixture;

TEST_F(RefreshRace, AnswerForAReplacedSessionIsDropped)
{
    // What happens to the session while the background request is unanswered: it ends, or another
    // refresh replaces its pair first.
    enum class Meanwhile { SignOut, SessionCheckRefresh };
    struct Case {
        std::string_view name;
        bool service_accepts;
        Meanwhile meanwhile;
        std::string_view log_line;
    };
    // The two kinds of late answer are stopped in different places: a new pair is dropped by
    // AuthManager when it is handed over, while a rejection is discarded by the background refresh
    // before it signs anyone out.
    Case const cases[] = {
        {"new pair after a sign-out", true, Meanwhile::SignOut, "AuthManager: refreshed tokens dropped"},
        {"new pair after the session check refreshed", true, Meanwhile::SessionCheckRefresh,
         "AuthManager: refreshed tokens dropped"},
        {"rejection after a sign-out", false, Meanwhile::SignOut,
         "Background refresh: refresh token was replaced meanwhile"},
        {"rejection after the session check used the token", false, Meanwhile::SessionCheckRefresh,
         "Background refresh: refresh token was replaced meanwhile"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const sent = start_signed_in(token_expiring_in(100s));
        // The accepted answer carries a pair that must not turn up anywhere afterwards. The other
        // one is worded as a real rejection, which would end the session if the token sent were
        // still the current one.
        auto const late =
            c.service_accepts
                ? ScriptedReply::json(200,
                                      {{"access_token", token_expiring_in(3600s)}, {"refresh_token", "late-refresh"}})
                : ScriptedReply::json(
                    400, {{"error", "invalid_grant"}, {"error_description", "Invalid Refresh Token: Already Used"}});
        // The delay keeps the answer back long enough for the session to change hands first.
        server.http().script("POST", "/auth/v1/token", {ScriptedReply(late).after(300ms)});
        // The loop below waits for the count to leave zero, so requests left from signing in or
        // from the previous case would end it too early.
        server.http().clear_requests();
        auto const issued = server.issue_session("ana@example.com");
        platform::TokenPair const elsewhere{issued.access_token, issued.refresh_token};
        auto const expected = c.meanwhile == Meanwhile::SignOut ? platform::TokenPair{"", ""} : elsewhere;
        events.recorded.clear();
        support::LogCapture log;
        auto refresh = driver();

        run([&]() -> asio::awaitable<void> {
            co_await refresh.start();
            // Stops one second short of the cycle at 60 s and then moves the bare clock, so that
            // the test can act while the request is unanswered and not only after the cycle.
            co_await refresh.advance(59s);
            clock.advance(1s);
            while (server.http().request_count() == 0)
                co_await runtime::sleep(1ms);
            // The background request is on its way; the session changes hands now.
            if (c.meanwhile == Meanwhile::SignOut) {
                auto const signed_out = co_await manager().sign_out();
                EXPECT_TRUE(signed_out.has_value());
            } else {
                // Names the token it was obtained with. That one is still current, so this pair is
                // accepted, and the background answer for the same token comes too late.
                auto const refreshed = co_await manager().apply_refreshed_tokens(elsewhere, sent);
                EXPECT_TRUE(refreshed.has_value());
            }
            // Lets the late answer arrive and be handled before anything is checked.
            co_await refresh.settle();
        });

        // Memory and store must agree on the outcome: empty strings after a sign-out, the other
        // refresh's pair otherwise.
        EXPECT_EQ(run_awaitable(manager().access_token()), expected.access_token);
        EXPECT_EQ(run_awaitable(manager().refresh_token()), expected.refresh_token);
        EXPECT_EQ(token_store->stored(), expected);
        EXPECT_TRUE(log.contains(devlog::Level::Info, c.log_line));
        EXPECT_FALSE(log.contains("Background refresh succeeded"));
        // Discarding a stale answer does not end the task, unlike a rejection of the current
        // token.
        EXPECT_FALSE(refresh.finished());
        EXPECT_EQ(events.recorded.events_named("session-expired"), std::vector<support::EmittedEvent>{});
    }
}

// Five failed cycles with a token that runs out end in a forced sign-out; when the session
// that kept failing is gone by then, the sign-out must not end the one that took its place.
TEST_F(RefreshRace, ForcedSignOutSparesTheSessionThatReplacedTheFailingOne)
{
    struct Case {
        std::string_view name;
        bool signs_in_again;
    };
    Case const cases[] = {
        {"signed out meanwhile", false},
        {"signed out and in again meanwhile", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Every cycle finds the token expiring within a minute; every request fails.
        start_signed_in(token_expiring_in(100s));
        // Five cycles with five attempts each use up exactly these 25 replies.
        server.http().script("POST", "/auth/v1/token", std::vector(25, ScriptedReply::text(503, "")));
        auto const issued = server.issue_session("ana@example.com");
        // Lasts an hour, so the new session gives the running task no reason to refresh it during
        // the test.
        platform::TokenPair const replacement{token_expiring_in(3600s), issued.refresh_token};
        auto const expected = c.signs_in_again ? replacement : platform::TokenPair{"", ""};
        events.recorded.clear();
        support::LogCapture log;
        auto refresh = driver();

        run([&]() -> asio::awaitable<void> {
            co_await refresh.start();
            // Cycles start at 60, 150, 240, 330 and 420 s; the fifth has made its first
            // attempt when the session changes hands.
            co_await refresh.advance(421s);
            auto const signed_out = co_await manager().sign_out();
            EXPECT_OK(signed_out);
            if (c.signs_in_again) {
                auto const activated =
                    co_await manager().activate_tokens(replacement.access_token, replacement.refresh_token);
                EXPECT_OK(activated);
            }
            // The sign-out and the new sign-in send events of their own. With those removed, an
            // event found below could only come from the background refresh.
            events.recorded.clear();
            // Reaches 461 s. The fifth cycle ends at 450 s, which is when the task decides whether
            // to give up, and the next would not start before 510 s.
            co_await refresh.advance(40s);
        });

        // The cycle still counts as the fifth failure; what stops the sign-out is that the refresh
        // token it used is no longer the current one.
        EXPECT_TRUE(
            log.contains(devlog::Level::Warn, "Background refresh: all attempts failed (consecutive_failures=5)"));
        EXPECT_FALSE(log.contains("too many failures"));
        EXPECT_TRUE(log.contains(devlog::Level::Info, "Background refresh: refresh token was replaced meanwhile"));
        EXPECT_EQ(run_awaitable(manager().access_token()), expected.access_token);
        EXPECT_EQ(run_awaitable(manager().refresh_token()), expected.refresh_token);
        EXPECT_EQ(token_store->stored(), expected);
        EXPECT_FALSE(refresh.finished());
        EXPECT_EQ(events.recorded.events_named("session-expired"), std::vector<support::EmittedEvent>{});
        // Checked in the case without a new sign-in as well: a session that is already signed out
        // must not be reported as ended a second time.
        EXPECT_EQ(events.recorded.events_named("auth-state-changed"), std::vector<support::EmittedEvent>{});
    }
}

}
}
