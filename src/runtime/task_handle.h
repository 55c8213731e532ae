#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <tl/expected.hpp>

#include "runtime/awaitable.h"
#include "runtime/detail/task_core.h"

// A task started with a handle: its owner can abort it, ask whether it has finished and
// await its value. Dropping the handle leaves the task running. An owner that must not
// outlive its tasks aborts them and joins them before it is destroyed.
//
//   auto handle = spawn_with_handle(executor, refresh_loop(), "refresh loop");
//   handle.abort();
//   co_await handle.join();   // tl::unexpected(TaskEnd::Aborted)
//
// abort() and is_finished() may be called from any thread; join() from a coroutine on any
// executor, once (it moves the value out).
namespace parlavo::runtime {

template <typename T> using JoinResult = tl::expected<T, TaskEnd>;

namespace detail {

template <typename T> struct TaskState : TaskCore {
    using TaskCore::TaskCore;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

template <typename T> asio::awaitable<void> run_and_store(asio::awaitable<T> task, std::shared_ptr<TaskState<T>> state)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        std::lock_guard lock(state->mutex);
        state->value.emplace(true);
    } else {
        auto value = co_await std::move(task);
        std::lock_guard lock(state->mutex);
        state->value.emplace(std::move(value));
    }
}

}

template <typename T> class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state)
        : m_state(std::move(state))
    {
    }

    // Requests cancellation; the task ends at its next await. No effect once it finished.
    void abort()
    {
        if (m_state)
            detail::abort_task(m_state);
    }

    bool is_finished() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->finished;
    }

    // Waits for the task's end: its value, or why there is none.
    asio::awaitable<JoinResult<T>> join()
    {
        auto state = m_state;
        co_await detail::wait_finished(state);
        std::lock_guard lock(state->mutex);
        if (state->end)
            co_return tl::unexpected(*state->end);
        if constexpr (std::is_void_v<T>)
            co_return JoinResult<T>{};
        else
            co_return std::move(*state->value);
    }

private:
    std::shared_ptr<detail::TaskState<T>> m_state;
};

// Starts `task` on `executor` like spawn() (failures are logged the same way) and returns
// its handle.
template <typename T>
TaskHandle<T> spawn_with_handle(asio::any_io_executor executor, asio::awaitable<T> task, std::string name)
{
    auto state = std::make_shared<detail::TaskState<T>>(executor);
    detail::start_task(state, detail::run_and_store(std::move(task), state), std::move(name));
    return TaskHandle<T>(std::move(state));
}

}
