/*
 * Runs a coroutine as a detached task whose outcome is kept in a shared TaskCore. start_task
 * spawns the body behind a short deferral; its completion handler records how the body ended and
 * wakes the joiners under the core's mutex. abort_task sets a flag for a body that has not begun
 * and posts a cancellation signal for one that has. wait_finished parks a joiner on the core's
 * wait list until finished is set.
 */
#include "runtime/detail/task_core.h"

#include <exception>
#include <functional>
#include <string_view>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "devlog/log.h"

namespace parlavo::runtime::detail {

namespace {

constexpr std::string_view task_core_log_target = "parlavo_lib::runtime";

// The pointer must not be null, since rethrowing it is how its type is found; start_task tests
// that first.
bool is_cancellation(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (boost::system::system_error const& failure) {
        return failure.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

std::string describe(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& failure) {
        return failure.what();
    } catch (...) {
        return "unknown exception";
    }
}

// co_spawn from the executor's own thread would run the task up to its first suspension
// inside the spawner's step; a task starts after it, as a thread would, and an abort that
// came first keeps it from starting at all.
asio::awaitable<void> start_later(TaskCore* core, asio::awaitable<void> body)
{
    auto const executor = co_await asio::this_coro::executor;
    co_await asio::post(executor, asio::use_awaitable);
    if (core->abort_requested)
        throw_cancelled();
    co_await std::move(body);
}

}

void start_task(std::shared_ptr<TaskCore> core, asio::awaitable<void> body, std::string name)
{
    // Executor, slot and raw pointer are taken before on_end moves core away; that handler then
    // keeps the core alive for start_later.
    auto executor = core->executor;
    auto slot = core->abort_signal.slot();
    auto body_with_start = start_later(core.get(), std::move(body));
    auto on_end = [core = std::move(core), name = std::move(name)](std::exception_ptr error) {
        // Stays empty when the body returns normally.
        std::optional<TaskEnd> end;
        if (error && is_cancellation(error)) {
            PLOG_DEBUG(task_core_log_target, "Task {} was cancelled", name);
            end = TaskEnd::Aborted;
        } else if (error) {
            PLOG_ERROR(task_core_log_target, "Task {} failed: {}", name, describe(error));
            end = TaskEnd::Failed;
        }
        std::lock_guard lock(core->mutex);
        // Set under the mutex before waking, so a joiner either sees true or is already queued and
        // gets woken.
        core->finished = true;
        core->end = end;
        core->joiners.wake_all();
    };
    asio::co_spawn(executor, std::move(body_with_start), asio::bind_cancellation_slot(slot, std::move(on_end)));
}

void abort_task(std::shared_ptr<TaskCore> const& core)
{
    // Set before the post, so a body whose start is still queued can see it before the signal is
    // emitted.
    core->abort_requested = true;
    asio::post(core->executor, [core] {
        {
            std::lock_guard lock(core->mutex);
            if (core->finished)
                return;
        }
        // emit calls the connected handler directly, so the mutex is released first.
        core->abort_signal.emit(asio::cancellation_type::terminal);
    });
}

asio::awaitable<void> wait_finished(std::shared_ptr<TaskCore> core)
{
    auto joiners = std::shared_ptr<WaitList>(core, &core->joiners);
    std::function<bool()> finished = [c = core.get()] { return c->finished; };
    co_await WaitList::wait(joiners, std::move(finished));
}

}
