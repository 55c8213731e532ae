/*
 * Races two awaitables with the || operator, whose result is a variant: index 0 means the task
 * won.
 */
#include "runtime/timeout.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace parlavo::runtime::detail {

asio::awaitable<bool> task_finished_first(asio::awaitable<void> task, asio::awaitable<void> timer)
{
    using namespace asio::experimental::awaitable_operators;
    auto const outcome = co_await (std::move(task) || std::move(timer));
    co_return outcome.index() == 0;
}

}
