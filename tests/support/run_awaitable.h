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
// has not finished within the time limit fails the test (and the call throws) instead of
// hanging the test program.
namespace parlavo::testing {

namespace asio = boost::asio;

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

// Runs `context` until `done` turns true, at most `limit`; fails the test and throws
// otherwise.
void run_until_done(asio::io_context& context, bool const& done, std::chrono::milliseconds limit);

}

template<typename T>
T run_awaitable(asio::awaitable<T> task, std::chrono::milliseconds limit = coroutine_time_limit)
{
    detail::Outcome<T> outcome;
    asio::io_context context;
    asio::co_spawn(context, detail::capture(std::move(task), &outcome),
                   [&outcome, &context](std::exception_ptr error) {
                       outcome.error = error;
                       outcome.done = true;
                       context.stop();
                   });
    detail::run_until_done(context, outcome.done, limit);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

}
