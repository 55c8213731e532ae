#pragma once

#include <utility>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "runtime/run_blocking.h"

namespace parlavo::pipeline::detail {

// Runs `fn` on the blocking pool; `fallback` when it throws. A caller cancelled meanwhile
// (the processing limit of a stop) still ends there: only the work's own failure is
// absorbed.
template <typename F, typename R>
runtime::asio::awaitable<R> blocking_or(boost::asio::thread_pool::executor_type pool, F fn, R fallback)
{
    try {
        fallback = co_await runtime::run_blocking(pool, std::move(fn));
    } catch (boost::system::system_error const& failure) {
        if (failure.code() == boost::asio::error::operation_aborted)
            throw;
    } catch (std::exception const&) {
    }
    co_return fallback;
}

}
