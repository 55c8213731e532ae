// How the background refresh ends a cycle: rejected tokens, failures piling up, pairs that
// cannot be stored, and refreshes that race with a sign-out or another refresh.
#include "auth/background_refresh.h"

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account_fixture.h"
#include "refresh_fixture.h"
#include "support/log_capture.h"
#include "support/run_awaitable.h"

namespace parlavo::auth {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;
using support::run_awaitable;
using support::ScriptedReply;
using Events = std::vector<support::EmittedEvent>;

using RefreshOutcomes = RefreshFixture;

support::EmittedEvent to_main(std::string event, nlohmann::json payload)
{
    // The fields are the target window, the event name and the payload, in that order.
    return {"main", std::move(event), std::move(payload)};
}

support::EmittedEvent const signed_out_event =
    to_main("auth-state-changed", {{"is_signed_in", false}, {"email", nullptr}, {"onboarding_completed", false}});

// Whether a refresh token counts as rejected depends on the wording of the answer, not on its
// status: all the scripted answers are 400, yet the one in lower case is taken for an ordinary
// failure that leaves the session alone.
TEST_F(RefreshOutcomes, RejectedRefreshTokenSignsOutAtOnceAndEndsTheTask)
{
    struct Case {
        std::string_view name;
        std::optional<ScriptedReply> reply;  // none: the service's own answer to a revoked token
        bool rejected;
    };
    Case const cases[] = {
        {"revoked token", std::nullopt, true},
        {"invalid_grant", ScriptedReply::json(400, {{"msg", "invalid_grant"}}), true},
        {"token not found", ScriptedReply::json(400, {{"error_description", "Refresh Token Not Found"}}), true},
        {"phrases are case-sensitive", ScriptedReply::json(400, {{"error_description", "invalid refresh token"}}),
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const sent = start_signed_in(token_expiring_in(100s));
        if (c.reply)
            server.http().script("POST", "/auth/v1/token", {*c.reply});
        else
            server.revoke_refresh_token(sent);
        // Requests and events from signing in and from the previous case are dropped, so that the
        // checks below see this refresh alone.
        server.http().clear_requests();
        events.recorded.clear();
        support::LogCapture log;
        auto refresh = refresh_for(60s);

        // One request in either outcome: a rejection is not tried again, and the retry after an
        // ordinary failure comes after a wait that the 60 s run does not reach.
        EXPECT_EQ(refresh_requests(), 1u);
        EXPECT_EQ(refresh.finished(), c.rejected);
        EXPECT_EQ(run_awaitable(manager().is_authenticated()), !c.rejected);
        EXPECT_EQ(log.contains(devlog::Level::Error, "Background refresh: refresh token invalid — signing out"),
                  c.rejected);
        if (c.rejected) {
            // Signing out stores a pair of empty strings. The window hears of the new state first
            // and of the reason after it.
            EXPECT_EQ(token_store->stored(), (platform::TokenPair{"", ""}));
            EXPECT_EQ(events.recorded.events(),
                      (Events{signed_out_event, to_main("session-expired", {{"reason", "invalid_refresh_token"}})}));
        } else {
            EXPECT_TRUE(log.contains(devlog::Level::Warn, "attempt 1/5 failed: Config error: invalid refresh token"));
        }
    }
}

TEST_F(RefreshOutcomes, ForcedSignOutDuringADictationSendsNothingAndTheTaskStaysEnded)
{
    auto const sent = start_signed_in(token_expiring_in(100s));
    server.revoke_refresh_token(sent);
    auto refresh = driver();

    run([&]() -> asio::awaitable<void> {
        co_await refresh.start();
        // The rejection arrives while a recording is on, so the session ends without any event.
        // Going back to idle does not send the withheld events later, as the checks at the end
        // show.
        core::enter_recording();
        co_await refresh.advance(60s);
        core::exit_to_idle();
        EXPECT_TRUE(refresh.finished());

        // A new sign-in in the same process gets no background refresh.
        auto const again = server.issue_session("ana@example.com");
        auto access_token = token_expiring_in(100s);
        auto const activated = co_await manager().activate_tokens(std::move(access_token), again.refresh_token);
        EXPECT_TRUE(activated.has_value());
        // The new token lasts only 100 s, so a task still alive would have reason to refresh it
        // during these 600 s. The request count of 1 below shows that none does.
        clock.advance(600s);
        co_await refresh.settle();
    });

    EXPECT_EQ(refresh_requests(), 1u);
    EXPECT_EQ(events.recorded.events_named("session-expired"), Events{});
    EXPECT_EQ(events.recorded.events_named("auth-state-changed").size(), 1u);  // the new sign-in's
}

TEST_F(RefreshOutcomes, FailedCyclesWarnFromTheThirdAndSignOutOnceTheTokenRunsOut)
{
    // Due at the first cycle, 350 s ahead; every request fails.
    start_signed_in(token_expiring_in(350s));
    // Seven cycles of five attempts use 35 of these replies; the rest are spare, so that an extra
    // attempt would fail too and show up in the count.
    server.http().script("POST", "/auth/v1/token", std::vector(40, ScriptedReply::text(503, "")));
    support::LogCapture log;
    auto refresh = driver();

    run([&]() -> asio::awaitable<void> {
        co_await refresh.start();
        // Cycles start at 60, 150, 240, 330 s (each failed cycle spends 30 s waiting). The
        // fourth already sees the token expiring within a minute, but four failures are not
        // enough to give up.
        co_await refresh.advance(400s);
        EXPECT_FALSE(refresh.finished());
        bool const signed_in = co_await manager().is_authenticated();
        EXPECT_TRUE(signed_in);
        // The wall clock goes back five minutes: at the fifth cycle the token has 230 s
        // left, at the sixth 140 s, so both only warn; at the seventh 50 s remain.
        clock.jump_system_time(-300s);
        // Reaches 550 s on the driver's time, after the sixth cycle, which runs from 510 to 540 s.
        // Six failures are enough to give up, but the token is still good for more than a minute.
        co_await refresh.advance(150s);
        EXPECT_FALSE(refresh.finished());
        // Reaches 650 s, past the end of the seventh cycle at 630 s, where both conditions for
        // signing out hold at last.
        co_await refresh.advance(100s);
        EXPECT_TRUE(refresh.finished());
    });

    Events expected;
    // The first two failures stay silent. The seventh still sends its warning before the sign-out
    // events, so the order of this list matters.
    for (int failures = 3; failures <= 7; ++failures)
        expected.push_back(to_main("session-warning", {{"consecutive_failures", failures}}));
    expected.push_back(signed_out_event);
    expected.push_back(to_main("session-expired", {{"reason", "refresh_failures_exhausted"}}));
    EXPECT_EQ(events.recorded.events(), expected);
    EXPECT_EQ(refresh_requests(), 35u);
    EXPECT_TRUE(log.contains(devlog::Level::Warn, "Background refresh: all attempts failed (consecutive_failures=7)"));
    EXPECT_TRUE(
        log.contains(devlog::Level::Error, "Background refresh: too many failures + token expired — signing out"));
    EXPECT_EQ(token_store->stored(), (platform::TokenPair{"", ""}));
}

TEST_F(RefreshOutcomes, ForcedSignOutThatCannotBeStoredIsLoggedAndStillEndsTheTask)
{
    struct Case {
        std::string_view name;
        bool revoked;  // else every request fails until the failures run out
        std::chrono::seconds runs_for;
        std::string_view reason;
    };
    // The second case runs 450 s because its cycles start at 60, 150, 240, 330 and 420 s and each
    // spends 30 s waiting, so the fifth failure is complete at 450 s. That takes 5 × 5 = 25
    // failing replies.
    Case const cases[] = {
        {"rejected refresh token", true, 60s, "invalid_refresh_token"},
        {"failures exhausted", false, 450s, "refresh_failures_exhausted"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const sent = start_signed_in(token_expiring_in(100s));
        if (c.revoked)
            server.revoke_refresh_token(sent);
        else
            server.http().script("POST", "/auth/v1/token", std::vector(25, ScriptedReply::text(503, "")));
        // Writes fail only from here on, so that signing in above is not affected.
        token_store->fail_writes(true);
        events.recorded.clear();
        support::LogCapture log;
        auto refresh = refresh_for(c.runs_for);

        EXPECT_TRUE(refresh.finished());
        EXPECT_TRUE(
            log.contains(devlog::Level::Error, "Background refresh: sign-out could not be stored: Config error: "));
        // The session in memory ends although the store refused the empty pair, and the window is
        // still told why.
        EXPECT_FALSE(run_awaitable(manager().is_authenticated()));
        EXPECT_EQ(events.recorded.events_named("session-expired"),
                  (Events{to_main("session-expired", {{"reason", c.reason}})}));
        // The store is shared by the cases, so it has to accept writes again before the next
        // sign-in.
        token_store->fail_writes(false);
    }
}

TEST_F(RefreshOutcomes, NoWarningDuringADictation)
{
    start_signed_in(token_expiring_in(250s));
    // Three cycles, starting at 60, 150 and 240 s, with five attempts each. The third ends at 270
    // s and would be the first to send a warning if the program were idle.
    server.http().script("POST", "/auth/v1/token", std::vector(15, ScriptedReply::text(503, "")));
    auto refresh = driver();

    run([&]() -> asio::awaitable<void> {
        co_await refresh.start();
        core::enter_injecting();
        co_await refresh.advance(270s);
        core::exit_to_idle();
    });

    EXPECT_EQ(refresh_requests(), 15u);
    EXPECT_EQ(events.recorded.events(), Events{});
}

TEST_F(RefreshOutcomes, PairThatCannotBeStoredCountsAsAFailedCycle)
{
    auto const sent = start_signed_in(token_expiring_in(100s));
    token_store->fail_writes(true);
    support::LogCapture log;
    refresh_for(60s);

    // The service has already accepted the request, so a failed write does not lead to another
    // attempt within the cycle.
    EXPECT_EQ(refresh_requests(), 1u);
    EXPECT_TRUE(log.contains(devlog::Level::Warn, "Background refresh: failed to store tokens: Config error: "));
    EXPECT_TRUE(log.contains(devlog::Level::Warn, "Background refresh: all attempts failed (consecutive_failures=1)"));
    // The new pair is kept in memory; the cached speech credential is left alone.
    EXPECT_NE(run_awaitable(manager().refresh_token()), sent);
    // The journal shows the attempted write, because the store notes it before passing it on;
    // neither an invalidation nor a re-warm follows.
    EXPECT_EQ(journal.lines(), std::vector<std::string>{"persist"});
}

TEST_F(RefreshOutcomes, RefreshedPairWithoutRefreshTokenLeavesNothingToRefreshWith)
{
    start_signed_in(token_expiring_in(100s));
    // The new token lasts only 260 s, so it is due again at the second cycle, 60 s after the
    // first.
    server.http().script("POST", "/auth/v1/token",
                         {ScriptedReply::json(200, {{"access_token", token_expiring_in(260s)}})});
    support::LogCapture log;
    refresh_for(120s);

    EXPECT_EQ(refresh_requests(), 1u);
    // A refresh token missing from the answer is stored as an empty string; the old one is not
    // kept. The second cycle therefore logs the problem once and sends no request.
    EXPECT_EQ(token_store->stored().value().refresh_token, "");
    EXPECT_EQ(log.count("Background refresh: token expiring but no refresh token"), 1u);
}

}
}
