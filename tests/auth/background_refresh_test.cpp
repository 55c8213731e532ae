/*
 * Runs the background refresh loop on a hand-moved clock and checks when it asks the fake auth
 * server for new tokens. A test signs in with a token of a chosen lifetime, starts the loop, moves
 * time on and then compares the request count with the token store, the journal, the emitted
 * events and the log. The clock has to be moved after the loop has started, because its first
 * cycle is timed from that start. Expiry times are given relative to the test's start, so what a
 * cycle sees is the expiry minus the time passed by then.
 */
#include "auth/background_refresh.h"

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account_fixture.h"
#include "account_tokens.h"
#include "refresh_fixture.h"
#include "support/log_capture.h"
#include "support/run_awaitable.h"

namespace parlavo::auth {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;
using support::run_awaitable;
using Lines = std::vector<std::string>;
using Events = std::vector<support::EmittedEvent>;

using BackgroundRefresh = RefreshFixture;

TEST_F(BackgroundRefresh, FirstCycleComesAfterAMinuteAndStoresTheNewPairQuietly)
{
    // The token ran out 10 s ago, so it is due from the start; that no request goes out by 59 s
    // can only come from the loop's initial wait.
    auto const sent = start_signed_in(token_expiring_in(-10s));
    support::LogCapture log;
    auto refresh = driver();

    run([&]() -> asio::awaitable<void> {
        co_await refresh.start();
        co_await refresh.advance(59s);
        EXPECT_EQ(refresh_requests(), 0u);
        co_await refresh.advance(1s);
        EXPECT_EQ(refresh_requests(), 1u);
    });

    // The server has retired the old refresh token, so a store still holding it could not refresh
    // again.
    EXPECT_FALSE(server.is_refresh_token_valid(sent));
    auto const stored = token_store->stored().value();
    EXPECT_NE(stored.refresh_token, sent);
    EXPECT_TRUE(server.is_refresh_token_valid(stored.refresh_token));
    EXPECT_EQ(run_awaitable(manager().refresh_token()), stored.refresh_token);
    // Comparing the whole list fixes the order as well as the count: one persist, then one
    // invalidate.
    EXPECT_EQ(journal.lines(), (Lines{"persist", "invalidate"}));
    EXPECT_EQ(events.recorded.events(), Events{});
    EXPECT_TRUE(log.contains(devlog::Level::Info, "Background refresh: token expiring soon, refreshing..."));
    EXPECT_TRUE(log.contains(devlog::Level::Info, "Background refresh succeeded (attempt 1)"));
    EXPECT_TRUE(server.violations().empty());
}

TEST_F(BackgroundRefresh, SignedOutCyclesDoNothing)
{
    make_manager();
    support::LogCapture log;
    refresh_for(600s);

    EXPECT_EQ(refresh_requests(), 0u);
    EXPECT_EQ(log.count("Background refresh"), 0u);
    EXPECT_EQ(journal.lines(), Lines{});
}

TEST_F(BackgroundRefresh, MarginIsFiveMinutesOrTenAfterATimeJump)
{
    struct Case {
        std::string_view name;
        std::chrono::seconds first_cycle_at;  // a stalled process wakes late
        // No value selects a token whose expiry cannot be read.
        std::optional<std::chrono::seconds> expiry_after_cycle;
        bool refreshed;
        bool jump_logged;
        std::chrono::seconds suspended = 0s;  // the machine sleeps before the first cycle
    };
    // The 450 s rows lie between the two margins, so whether a refresh happens tells which margin
    // applied: at 180 s elapsed it is still 300 s and nothing is sent, at 181 s it is 600 s and
    // the token is due.
    Case const cases[] = {
        {"300 s ahead", 60s, 300s, true, false},
        {"301 s ahead", 60s, 301s, false, false},
        {"600 s ahead after a jump", 200s, 600s, true, true},
        {"601 s ahead after a jump", 200s, 601s, false, true},
        {"exactly 180 s is no jump", 180s, 450s, false, false},
        {"181 s is a jump", 181s, 450s, true, true},
        {"undecodable token counts as expiring", 60s, std::nullopt, true, false},
        // The minute's sleep counts awake time only; the suspend shows in the elapsed time.
        {"ten minutes suspended is a jump", 60s, 450s, true, true, 600s},
        {"two minutes suspended is no jump", 60s, 450s, false, false, 120s},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all rows, so its recorded requests must go before each one is
        // counted.
        server.http().clear_requests();
        // Expiry is set from the moment the cycle runs. With 600 s suspended the cycle comes at
        // 660 s, and a token that should then have 450 s left is made to expire in 1110 s.
        auto const cycle_at = c.suspended + c.first_cycle_at;
        auto const access =
            c.expiry_after_cycle ? token_expiring_in(cycle_at + *c.expiry_after_cycle) : std::string("opaque");
        start_signed_in(access);
        support::LogCapture log;
        auto refresh = driver();

        run([&]() -> asio::awaitable<void> {
            co_await refresh.start();
            clock.suspend(c.suspended);
            // Time moves on at once, as for a process that was not scheduled for a while.
            clock.advance(c.first_cycle_at);
            co_await refresh.settle();
        });

        EXPECT_EQ(refresh_requests(), c.refreshed ? 1u : 0u);
        EXPECT_EQ(run_awaitable(manager().access_token()) != access, c.refreshed);
        // The logged figure includes the suspend, 660 s in the ten-minute row. Rows without a jump
        // check that the same text is absent.
        auto const jump_line =
            fmt::format("Background refresh: detected time jump ({}s elapsed, expected ~60s)", cycle_at.count());
        EXPECT_EQ(log.contains(devlog::Level::Info, jump_line), c.jump_logged);
    }
}

TEST_F(BackgroundRefresh, EmptyRefreshTokenWarnsInEveryDueCycle)
{
    // 100 s is already inside the five-minute margin, so the cycles at 60, 120 and 180 s each find
    // the token due and each log the warning.
    start_signed_in(token_expiring_in(100s), "");
    support::LogCapture log;
    refresh_for(180s);

    EXPECT_EQ(log.count("Background refresh: token expiring but no refresh token"), 3u);
    EXPECT_EQ(refresh_requests(), 0u);
    EXPECT_EQ(events.recorded.events(), Events{});
}

TEST_F(BackgroundRefresh, TransientFailuresBackOffTwoFourEightSixteenSeconds)
{
    start_signed_in(token_expiring_in(200s));
    // Five failures are enough for all five attempts of one cycle.
    server.http().script("POST", "/auth/v1/token", std::vector(5, support::ScriptedReply::text(503, "")));
    support::LogCapture log;
    auto refresh = driver();
    std::vector<long> request_times;

    run([&]() -> asio::awaitable<void> {
        co_await refresh.start();
        // Steps of one second let each request be stamped with the exact second it was sent in.
        for (int second = 0; second < 100; ++second) {
            auto const before = refresh_requests();
            co_await refresh.advance(1s);
            if (refresh_requests() != before)
                request_times.push_back(
                    static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(clock.elapsed()).count()));
        }
    });

    // The first cycle runs at 60 s, then the waits add up: 60 + 2 = 62, + 4 = 66, + 8 = 74, + 16 =
    // 90.
    EXPECT_EQ(request_times, (std::vector<long>{60, 62, 66, 74, 90}));
    for (auto [attempt, wait] : {std::pair{1, 2}, {2, 4}, {3, 8}, {4, 16}}) {
        EXPECT_TRUE(log.contains(devlog::Level::Warn,
                                 fmt::format("Background refresh: attempt {}/5 failed: Config error: Token refresh "
                                             "failed (503 Service Unavailable) — retrying in {}s",
                                             attempt, wait)));
    }
    // The fifth failure has no wait after it, so it is logged as the end of the cycle and not as a
    // retry.
    EXPECT_EQ(log.count("retrying in"), 4u);
    EXPECT_TRUE(log.contains(devlog::Level::Warn, "Background refresh: all attempts failed (consecutive_failures=1)"));
    EXPECT_EQ(events.recorded.events(), Events{});
}

}
}
