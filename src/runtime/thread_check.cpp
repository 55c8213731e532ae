#include "runtime/thread_check.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include <boost/asio/io_context.hpp>

#include "runtime/executor_check.h"

namespace parlavo::runtime {

namespace {

thread_local bool this_is_runtime_thread = false;

}

bool running_in(boost::asio::any_io_executor const& executor)
{
    // What executor() and this_coro::executor hand out: the io_context's plain executor, or
    // one that tracks outstanding work.
    using Plain = boost::asio::io_context::executor_type;
    using Tracked = std::decay_t<decltype(boost::asio::prefer(std::declval<Plain>(),
                                                              boost::asio::execution::outstanding_work.tracked))>;
    if (auto const* plain = executor.target<Plain>())
        return plain->running_in_this_thread();
    if (auto const* tracked = executor.target<Tracked>())
        return tracked->running_in_this_thread();
    return true;
}

bool on_runtime_thread() { return this_is_runtime_thread; }

namespace detail {

void mark_runtime_thread() { this_is_runtime_thread = true; }

void wrong_thread(char const* function, char const* expected)
{
    // Straight to standard error: the log may itself be what runs on the wrong thread.
    std::fprintf(stderr, "Thread check failed: %s must run on %s\n", function, expected);
    std::fflush(stderr);
    std::abort();
}

}

}
