#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "runtime/awaitable.h"
#include "runtime/detail/wait_list.h"

// Runs blocking work (file access, the credential store, opening the microphone) on the
// blocking pool and resumes the calling coroutine on its own executor with the result, so the
// runtime thread never blocks. An exception thrown by `fn` is rethrown to the caller.
//
// A cancelled caller resumes at once (operation_aborted); `fn` cannot be interrupted and
// finishes on the pool, its result dropped. So `fn` owns what it touches: capture by value.
namespace parlavo::runtime {

namespace detail {

// Jobs handed to the pool whose result is not yet on its way back to the caller.
inline std::atomic<std::size_t> blocking_jobs{0};

// Counts one job from its post until its handler is gone: run, or dropped by a pool that
// stopped first.
class CountedJob {
public:
    CountedJob() { ++blocking_jobs; }
    CountedJob(CountedJob&& other) noexcept
        : m_counted(std::exchange(other.m_counted, false))
    {
    }
    CountedJob& operator=(CountedJob&&) = delete;
    ~CountedJob()
    {
        if (m_counted)
            --blocking_jobs;
    }

private:
    bool m_counted = true;
};

template <typename R> struct BlockingState {
    std::mutex mutex;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
    bool done = false;
    WaitList waits{mutex};
};

}

// How many jobs, across the process, are still running on a blocking pool: a test clock
// that jumps whenever the runtime is idle holds still while any is.
inline std::size_t blocking_jobs_in_flight() { return detail::blocking_jobs.load(); }

template <typename F>
asio::awaitable<std::invoke_result_t<F&>> run_blocking(asio::thread_pool::executor_type pool, F fn)
{
    using R = std::invoke_result_t<F&>;
    auto state = std::make_shared<detail::BlockingState<R>>();
    asio::post(pool, [state, fn = std::move(fn), counted = detail::CountedJob()]() mutable {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                value.emplace(true);
            } else {
                value.emplace(fn());
            }
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        state->value = std::move(value);
        state->error = error;
        state->done = true;
        state->waits.wake_all();
    });
    auto waits = std::shared_ptr<detail::WaitList>(state, &state->waits);
    std::function<bool()> done = [s = state.get()] { return s->done; };
    co_await detail::WaitList::wait(waits, std::move(done));
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*state->value);
}

}
