/*
 * A steady_timer living in the coroutine's frame does the waiting, so destroying the suspended
 * coroutine also cancels the wait.
 */
#include "runtime/sleep.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace parlavo::runtime {

asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration)
{
    auto const executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}
