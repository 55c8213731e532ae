#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "runtime/awaitable.h"
#include "runtime/run_blocking.h"

// The program's coroutine runtime: one thread ("parlavo-runtime") running one io_context on
// which every coroutine of the program runs, so state shared between tasks needs no locks,
// plus a pool of threads for blocking work (run_blocking). Built once at start-up and kept
// until exit; its destructor stops both (shutdown()).
//
// Any thread may call any member but shutdown(), which belongs to the owner. Work posted or
// spawned after shutdown() is dropped.
namespace parlavo::runtime {

class Runtime {
public:
    explicit Runtime(std::size_t blocking_threads = 4);
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    asio::any_io_executor executor() const;
    asio::thread_pool::executor_type blocking_executor() const;

    // True on the runtime's own thread.
    bool in_runtime_thread() const;

    // Runs `fn` on the runtime thread, later; never inline.
    template <typename F> void post_to_runtime(F fn) { asio::post(executor(), std::move(fn)); }

    // spawn() on the runtime's executor (runtime/spawn.h).
    void spawn(asio::awaitable<void> task, std::string name);

    template <typename F> auto run_blocking(F fn) { return runtime::run_blocking(blocking_executor(), std::move(fn)); }

    // Stops the runtime thread and waits for it, then lets blocking work already running
    // finish and stops the pool. Tasks still suspended are destroyed, unfinished, with the
    // runtime. Idempotent; not from the runtime thread itself.
    void shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
