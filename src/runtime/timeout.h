#pragma once

#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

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
template <typename T> using TimeoutResult = tl::expected<T, TimedOut>;

namespace detail {

// Whether `task` finished before `timer`; the loser is cancelled and awaited. Compiled once in
// timeout.cpp, so that the heavy parallel-group headers stay out of every user of this file.
asio::awaitable<bool> task_finished_first(asio::awaitable<void> task, asio::awaitable<void> timer);

template <typename T> asio::awaitable<void> keep_value(asio::awaitable<T> task, std::optional<T>* slot)
{
    slot->emplace(co_await std::move(task));
}

template <typename T> asio::awaitable<TimeoutResult<T>> race_timer(asio::awaitable<T> task, asio::awaitable<void> timer)
{
    if constexpr (std::is_void_v<T>) {
        if (!co_await task_finished_first(std::move(task), std::move(timer)))
            co_return tl::unexpected(TimedOut{});
        co_return TimeoutResult<T>{};
    } else {
        std::optional<T> value;
        if (!co_await task_finished_first(keep_value(std::move(task), &value), std::move(timer)))
            co_return tl::unexpected(TimedOut{});
        co_return std::move(*value);
    }
}

}

template <typename T>
asio::awaitable<TimeoutResult<T>> with_timeout(std::chrono::steady_clock::duration limit, asio::awaitable<T> task)
{
    return detail::race_timer(std::move(task), sleep(limit));
}

// The limit measured on `clock`, which must outlive the wait (virtual time in tests).
template <typename T>
asio::awaitable<TimeoutResult<T>> with_timeout(Clock& clock, std::chrono::steady_clock::duration limit,
                                               asio::awaitable<T> task)
{
    return detail::race_timer(std::move(task), clock.sleep_for(limit));
}

}
