#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "auth/background_refresh.h"
#include "net/http_client.h"
#include "runtime/sleep.h"
#include "support/manual_clock.h"

// Runs the background refresh on a ManualClock, with the test moving time by hand. After
// each move the driver waits (in real time) until the loop is asleep again on the clock with
// no request in flight, or has ended, so that every step is observed between cycles and
// back-off waits, never in the middle of one. Used from one coroutine of a test.
namespace parlavo::auth::fixtures {

namespace asio = boost::asio;

class RefreshDriver {
public:
    RefreshDriver(parlavo::testing::ManualClock& clock, BackgroundRefreshLinks links)
        : m_clock(clock)
        , m_links(std::move(links))
    {
    }

    asio::awaitable<void> start()
    {
        auto executor = co_await asio::this_coro::executor;
        auto on_end = [finished = m_finished](std::exception_ptr) { *finished = true; };
        asio::co_spawn(executor, run_background_token_refresh(m_links), std::move(on_end));
        co_await settle();
    }

    // Moves time forward one second at a time, so that every deadline is met on time.
    asio::awaitable<void> advance(std::chrono::seconds duration)
    {
        for (auto step = std::chrono::seconds(0); step < duration && !finished(); step += std::chrono::seconds(1)) {
            m_clock.advance(std::chrono::seconds(1));
            co_await settle();
        }
    }

    bool finished() const { return *m_finished; }

    // Lets the woken loop run until it sleeps again or ends.
    asio::awaitable<void> settle()
    {
        // A woken sleeper stays listed until its coroutine has run; give it the turn first.
        auto executor = co_await asio::this_coro::executor;
        for (int i = 0; i < 3; ++i)
            co_await asio::post(executor, asio::use_awaitable);
        while (!finished() && (m_clock.sleepers() == 0 || net::HttpClient::active_requests_for_testing() != 0))
            co_await runtime::sleep(std::chrono::milliseconds(1));
    }

private:
    parlavo::testing::ManualClock& m_clock;
    BackgroundRefreshLinks m_links;
    std::shared_ptr<bool> m_finished = std::make_shared<bool>(false);
};

}
