#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account_fixture.h"
#include "auth/hosted_auth.h"
#include "refresh_driver.h"
#include "support/fake_auth_server.h"
#include "support/manual_clock.h"
#include "support/run_awaitable.h"
#include "support/test_jwt.h"

// The account fixture with the loopback auth service and a manual clock, for the
// background refresh.
namespace parlavo::auth::fixtures {

using namespace std::chrono_literals;

class RefreshFixture : public AccountFixture {
protected:
    // The wall clock starts at the real time, so that tokens the fake service mints expire an
    // hour from the test's "now".
    void SetUp() override { clock.jump_system_time(std::chrono::system_clock::now() - clock.system_now()); }

    std::int64_t wall_now() const
    {
        return std::chrono::duration_cast<std::chrono::seconds>(clock.system_now().time_since_epoch()).count();
    }

    std::string token_expiring_in(std::chrono::seconds lifetime) const
    {
        return support::make_test_jwt(
            {{"sub", "user-1"}, {"email", "ana@example.com"}, {"exp", wall_now() + lifetime.count()}});
    }

    // Starts signed in with `access_token` and a refresh token the service honours (or
    // `refresh_token` when given).
    std::string start_signed_in(std::string access_token, std::optional<std::string> refresh_token = std::nullopt)
    {
        auto const refresh = refresh_token ? *refresh_token : server.issue_session("ana@example.com").refresh_token;
        token_store->set_stored(platform::TokenPair{std::move(access_token), refresh});
        make_manager();
        return refresh;
    }

    RefreshDriver driver()
    {
        HostedAuth hosted_auth({.base_url = server.base_url(), .anon_key = server.anon_key(), .request_timeout = 30s});
        return RefreshDriver(clock, {manager(), std::move(hosted_auth), events, clock, auth::Timings{}});
    }

    // Starts a background refresh and lets `duration` pass; the driver tells whether it ended.
    RefreshDriver refresh_for(std::chrono::seconds duration)
    {
        auto refresh = driver();
        run([&]() -> asio::awaitable<void> {
            co_await refresh.start();
            co_await refresh.advance(duration);
        });
        return refresh;
    }

    std::size_t refresh_requests() { return server.http().requests_to("/auth/v1/token").size(); }

    // Runs `scenario` to its end on the test's thread.
    template <typename F> void run(F&& scenario)
    {
        parlavo::testing::run_awaitable(scenario(), std::chrono::milliseconds(60'000));
    }

    support::ManualClock clock;
    support::FakeAuthServer server;
};

}
