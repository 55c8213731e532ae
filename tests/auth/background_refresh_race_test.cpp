// A background refresh whose answer arrives after the session has changed hands: the
// answer belongs to a session that is gone and must not bring it back or end the new one.
#include "auth/background_refresh.h"

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "refresh_fixture.h"
#include "runtime/sleep.h"
#include "support/log_capture.h"
#include "support/run_awaitable.h"

namespace parlavo::auth {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using support::run_awaitable;
using support::ScriptedReply;

using RefreshRace = RefreshFixture;

TEST_F(RefreshRace, AnswerForAReplacedSessionIsDropped)
{
    enum class Meanwhile { SignOut, SessionCheckRefresh };
    struct Case {
        std::string_view name;
        bool service_accepts;
        Meanwhile meanwhile;
        std::string_view log_line;
    };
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
        auto const late = c.service_accepts
            ? ScriptedReply::json(200, {{"access_token", token_expiring_in(3600s)}, {"refresh_token", "late-refresh"}})
            : ScriptedReply::json(400, {{"error", "invalid_grant"}, {"error_description", "Invalid Refresh Token: Already Used"}});
        server.http().script("POST", "/auth/v1/token", {ScriptedReply(late).after(300ms)});
        server.http().clear_requests();
        auto const issued = server.issue_session("ana@example.com");
        platform::TokenPair const elsewhere{issued.access_token, issued.refresh_token};
        auto const expected = c.meanwhile == Meanwhile::SignOut ? platform::TokenPair{"", ""} : elsewhere;
        events.recorded.clear();
        support::LogCapture log;
        auto refresh = driver();

        run([&]() -> asio::awaitable<void> {
            co_await refresh.start();
            co_await refresh.advance(59s);
            clock.advance(1s);
            while (server.http().request_count() == 0)
                co_await runtime::sleep(1ms);
            // The background request is on its way; the session changes hands now.
            if (c.meanwhile == Meanwhile::SignOut) {
                auto const signed_out = co_await manager().sign_out();
                EXPECT_TRUE(signed_out.has_value());
            } else {
                auto const refreshed = co_await manager().apply_refreshed_tokens(elsewhere, sent);
                EXPECT_TRUE(refreshed.has_value());
            }
            co_await refresh.settle();
        });

        EXPECT_EQ(run_awaitable(manager().access_token()), expected.access_token);
        EXPECT_EQ(run_awaitable(manager().refresh_token()), expected.refresh_token);
        EXPECT_EQ(token_store->stored(), expected);
        EXPECT_TRUE(log.contains(devlog::Level::Info, c.log_line));
        EXPECT_FALSE(log.contains("Background refresh succeeded"));
        EXPECT_FALSE(refresh.finished());
        EXPECT_EQ(events.recorded.events_named("session-expired"), std::vector<support::EmittedEvent>{});
    }
}

}
}
