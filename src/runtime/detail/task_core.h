#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "runtime/awaitable.h"
#include "runtime/detail/wait_list.h"

namespace parlavo::runtime {

// Why a joined task has no value.
enum class TaskEnd {
    Aborted,  // cancelled through its handle (or its runtime stopped) before it finished
    Failed,   // an exception escaped it (logged when it happened)
};

}

namespace parlavo::runtime::detail {

// What a task handle shares with its running task; the typed value lives in TaskState<T>.
struct TaskCore {
    explicit TaskCore(asio::any_io_executor executor_)
        : executor(std::move(executor_))
    {
    }
    virtual ~TaskCore() = default;

    asio::any_io_executor executor;
    // Emitted only on the task's executor: cancellation signals are not thread-safe.
    asio::cancellation_signal abort_signal;
    std::atomic<bool> abort_requested{false};
    std::mutex mutex;
    bool finished = false;
    std::optional<TaskEnd> end;
    WaitList joiners{mutex};
};

// Starts `body` (which stores the task's value into the core) on the core's executor with
// the core's abort signal, and marks the core finished, logging failures, when it ends.
void start_task(std::shared_ptr<TaskCore> core, asio::awaitable<void> body, std::string name);

// Cancels the task unless it has already finished. Any thread.
void abort_task(std::shared_ptr<TaskCore> const& core);

// Waits until the task has finished. Throws operation_aborted when the waiter is cancelled.
asio::awaitable<void> wait_finished(std::shared_ptr<TaskCore> core);

}
