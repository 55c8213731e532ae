// No token, key or password of a whole session (sign-in, background refreshes with a failed
// attempt, sign-out) reaches a log record at any level.
#include <chrono>
#include <set>

#include <gtest/gtest.h>

#include "auth/background_refresh.h"
#include "refresh_fixture.h"
#include "support/log_capture.h"

namespace parlavo::auth {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;
using support::ScriptedReply;

using SecretsInLogs = RefreshFixture;

TEST_F(SecretsInLogs, WholeSessionLogsNoSecret)
{
    std::string const password = "correct horse battery staple";
    server.add_user("ana@example.com", password);
    // Every token the service mints is due for a refresh at the next cycle.
    server.set_access_token_lifetime(200s);
    make_manager();
    support::LogCapture log;
    std::set<std::string> secrets{password, server.anon_key()};
    auto remember_session = [&] {
        secrets.insert(support::run_awaitable(manager().access_token()));
        secrets.insert(support::run_awaitable(manager().refresh_token()));
    };
    HostedAuth hosted_auth({.base_url = server.base_url(), .anon_key = server.anon_key(), .request_timeout = 30s});
    auto refresh = driver();

    run([&]() -> asio::awaitable<void> {
        std::string const email = "ana@example.com";
        auto const pair = co_await hosted_auth.sign_in_with_password(email, password);
        EXPECT_TRUE(pair.has_value());
        if (!pair.has_value())
            co_return;
        auto const state = co_await manager().activate_tokens(pair->access_token, pair->refresh_token);
        EXPECT_TRUE(state.has_value());
        remember_session();

        co_await refresh.start();
        co_await refresh.advance(60s);
        remember_session();
        server.http().script("POST", "/auth/v1/token",
                             {ScriptedReply::json(500, {{"msg", "temporarily unavailable"}})});
        co_await refresh.advance(62s);
        remember_session();

        auto const signed_out = co_await manager().sign_out();
        EXPECT_TRUE(signed_out.has_value());
    });

    secrets.erase("");
    EXPECT_EQ(secrets.size(), 8u);  // password, key, three access and three refresh tokens
    EXPECT_TRUE(log.contains("Background refresh succeeded (attempt 2)"));
    EXPECT_TRUE(log.contains("AuthManager: signed out, tokens cleared"));
    for (auto const& record : log.records()) {
        for (auto const& secret : secrets)
            EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
    }
}

}
}
