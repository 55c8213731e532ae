#pragma once

#include <chrono>
#include <type_traits>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <tl/expected.hpp>

#include "runtime/awaitable.h"
#include "runtime/clock.h"
#include "runtime/sleep.h"

// Time limits around any awaitable. The task and a timer race; whichever finishes first
// wins and the other is cancelled and awaited, so a task that honours cancellation (every
// runtime primitive does) never keeps a timed-out caller waiting.
namespace parlavo::runtime {

struct TimedOut {
    bool operator==(TimedOut const&) const = default;
};

// The task's value, or TimedOut.
template<typename T>
using TimeoutResult = tl::expected<T, TimedOut>;

namespace detail {

template<typename T, typename Timer>
asio::awaitable<TimeoutResult<T>> race_timer(asio::awaitable<T> task, Timer timer)
{
    using namespace asio::experimental::awaitable_operators;
    auto outcome = co_await (std::move(task) || std::move(timer));
    if (outcome.index() == 1)
        co_return tl::unexpected(TimedOut{});
    if constexpr (std::is_void_v<T>)
        co_return TimeoutResult<T>{};
    else
        co_return std::move(std::get<0>(outcome));
}

}

template<typename T>
asio::awaitable<TimeoutResult<T>> with_timeout(std::chrono::steady_clock::duration limit, asio::awaitable<T> task)
{
    return detail::race_timer(std::move(task), sleep(limit));
}

// The limit measured on `clock`, which must outlive the wait (virtual time in tests).
template<typename T>
asio::awaitable<TimeoutResult<T>> with_timeout(Clock& clock, std::chrono::steady_clock::duration limit,
                                               asio::awaitable<T> task)
{
    return detail::race_timer(std::move(task), clock.sleep_for(limit));
}

}
