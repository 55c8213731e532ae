#pragma once

#include <chrono>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

// Runs a coroutine to completion on a private io_context in the test's own thread and
// returns its value (or rethrows its exception). Tasks the coroutine spawned on the same
// executor run alongside it and are destroyed, unfinished, when it returns. A coroutine that
// has not finished within the (real) time limit fails the test (and the call throws) instead
// of hanging the test program.
//
// The io_context itself outlives the call: it is freed once the running test is over (its
// fixture included), since a thread of a blocking pool that has just handed a result back may
// still be inside its post to the context. Test programs use support/test_main.cpp, which
// frees them.
//
// With a ManualClock, virtual time moves on by itself: whenever no handler is ready and none
// arrives within `settle` of real time (work of other threads, such as a loopback server's
// reply, gets that long to come in), the clock jumps to the earliest sleeper's deadline.
namespace parlavo::testing {

namespace asio = boost::asio;

class ManualClock;

inline constexpr std::chrono::milliseconds coroutine_time_limit{10'000};

namespace detail {

template <typename T> struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T> asio::awaitable<void> capture(asio::awaitable<T> task, Outcome<T>* outcome)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        outcome->value.emplace(true);
    } else {
        outcome->value.emplace(co_await std::move(task));
    }
}

// The io_context of one run. Closing it destroys the handlers and coroutine frames still
// queued, as destruction does, but leaves the object for threads still inside a post to it.
class RunContext : public asio::io_context {
public:
    void close() { shutdown(); }
};

// Keeps a closed context until free_kept_contexts, which test_main calls after each test.
void keep_until_test_end(std::unique_ptr<RunContext> context);
void free_kept_contexts();

// Closes the context and hands it over to keep_until_test_end on every way out of a run.
class ContextKeeper {
public:
    explicit ContextKeeper(std::unique_ptr<RunContext> context)
        : m_context(std::move(context))
    {
    }
    ~ContextKeeper()
    {
        m_context->close();
        keep_until_test_end(std::move(m_context));
    }
    ContextKeeper(ContextKeeper const&) = delete;
    ContextKeeper& operator=(ContextKeeper const&) = delete;

    RunContext& context() { return *m_context; }

private:
    std::unique_ptr<RunContext> m_context;
};

struct Drive {
    std::chrono::milliseconds limit = coroutine_time_limit;
    ManualClock* clock = nullptr;
    std::chrono::milliseconds settle{2};
    // With a clock: true while a peer outside the context is still working on something the
    // run waits for; the clock does not jump then, however long that takes.
    std::function<bool()> busy;
};

// Runs `context` until `done` turns true, at most `drive.limit`; fails the test and throws
// otherwise.
void run_until_done(asio::io_context& context, bool const& done, Drive const& drive);

template <typename T> T run(asio::awaitable<T> task, Drive const& drive)
{
    Outcome<T> outcome;
    ContextKeeper keeper(std::make_unique<RunContext>());
    auto& context = keeper.context();
    asio::co_spawn(context, capture(std::move(task), &outcome), [&outcome, &context](std::exception_ptr error) {
        outcome.error = error;
        outcome.done = true;
        context.stop();
    });
    run_until_done(context, outcome.done, drive);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

}

template <typename T> T run_awaitable(asio::awaitable<T> task, std::chrono::milliseconds limit = coroutine_time_limit)
{
    return detail::run(std::move(task), {.limit = limit});
}

template <typename T>
T run_awaitable(ManualClock& clock, asio::awaitable<T> task, std::chrono::milliseconds limit = coroutine_time_limit)
{
    return detail::run(std::move(task), {.limit = limit, .clock = &clock});
}

}
