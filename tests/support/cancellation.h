#pragma once

#include <chrono>
#include <exception>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

// Cancels one awaited operation at a moment the test picks, and hands back the
// operation's own result rather than that of a race.
namespace parlavo::testing {

// Runs `operation` as a task whose cancellation slot belongs to `signal`; the test emits
// on `signal` whenever it likes. Rethrows the operation's exception.
template <typename T>
boost::asio::awaitable<T> cancellable_by(boost::asio::cancellation_signal& signal, boost::asio::awaitable<T> operation)
{
    namespace asio = boost::asio;
    auto const executor = co_await asio::this_coro::executor;
    auto [failure, result] =
        co_await asio::co_spawn(executor, std::move(operation),
                                asio::bind_cancellation_slot(signal.slot(), asio::as_tuple(asio::use_awaitable)));
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(result);
}

// Runs `operation` and cancels it (terminal) after `delay`.
template <typename T>
boost::asio::awaitable<T> cancel_after(boost::asio::awaitable<T> operation, std::chrono::milliseconds delay)
{
    namespace asio = boost::asio;
    auto const executor = co_await asio::this_coro::executor;
    asio::cancellation_signal signal;
    asio::steady_timer timer(executor, delay);
    timer.async_wait([&signal](boost::system::error_code error) {
        if (!error)
            signal.emit(asio::cancellation_type::terminal);
    });
    auto result = co_await cancellable_by(signal, std::move(operation));
    co_return std::move(result);
}

}
