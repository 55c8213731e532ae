#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

// Runs a coroutine to completion on a private io_context in the test's own thread and
// returns its value (or rethrows its exception). Tasks the coroutine spawned on the same
// executor run alongside it and are destroyed, unfinished, when it returns. A coroutine that
// has not finished within the (real) time limit fails the test (and the call throws) instead
// of hanging the test program.
//
// With a ManualClock, virtual time moves on by itself: whenever no handler is ready and none
// arrives within `settle` of real time (work of other threads, such as a loopback server's
// reply, gets that long to come in), the clock jumps to the earliest sleeper's deadline.
namespace parlavo::testing {

namespace asio = boost::asio;

class ManualClock;

inline constexpr std::chrono::milliseconds coroutine_time_limit{10'000};

namespace detail {

template<typename T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
};

template<typename T>
asio::awaitable<void> capture(asio::awaitable<T> task, Outcome<T>* outcome)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        outcome->value.emplace(true);
    } else {
        outcome->value.emplace(co_await std::move(task));
    }
}

struct Drive {
    std::chrono::milliseconds limit = coroutine_time_limit;
    ManualClock* clock = nullptr;
    std::chrono::milliseconds settle{2};
};

// Runs `context` until `done` turns true, at most `drive.limit`; fails the test and throws
// otherwise.
void run_until_done(asio::io_context& context, bool const& done, Drive const& drive);

template<typename T>
T run(asio::awaitable<T> task, Drive const& drive)
{
    Outcome<T> outcome;
    asio::io_context context;
    asio::co_spawn(context, capture(std::move(task), &outcome),
                   [&outcome, &context](std::exception_ptr error) {
                       outcome.error = error;
                       outcome.done = true;
                       context.stop();
                   });
    run_until_done(context, outcome.done, drive);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

}

template<typename T>
T run_awaitable(asio::awaitable<T> task, std::chrono::milliseconds limit = coroutine_time_limit)
{
    return detail::run(std::move(task), {.limit = limit});
}

template<typename T>
T run_awaitable(ManualClock& clock, asio::awaitable<T> task, std::chrono::milliseconds limit = coroutine_time_limit)
{
    return detail::run(std::move(task), {.limit = limit, .clock = &clock});
}

}
