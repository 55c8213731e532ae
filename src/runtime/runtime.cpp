/*
 * Drives one io_context on a dedicated thread and keeps a separate pool for blocking calls. The
 * constructor starts the thread, a work guard keeps its loop open while nothing is queued, and the
 * two executor getters are where callers submit work. shutdown() ends the loop thread before the
 * pool, and the destructor goes through it too.
 */
#include "runtime/runtime.h"

#include <pthread.h>

#include <exception>
#include <optional>
#include <string_view>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "devlog/log.h"
#include "runtime/spawn.h"
#include "runtime/thread_check.h"

namespace parlavo::runtime {

namespace {

constexpr std::string_view runtime_log_target = "parlavo_lib::runtime";

}

struct Runtime::Impl {
    explicit Impl(std::size_t blocking_threads)
        : pool(blocking_threads == 0 ? 1 : blocking_threads)
        , work(asio::make_work_guard(context))
    {
    }

    void run()
    {
        // At 15 characters this name just fits the Linux limit; a longer one would be refused.
        pthread_setname_np(pthread_self(), "parlavo-runtime");
        detail::mark_runtime_thread();
        // A plain posted handler that throws would end run(); log it and keep serving the
        // other tasks.
        for (;;) {
            try {
                // Returns normally once the context is stopped; after an exception it can be
                // called again without a restart().
                context.run();
                return;
            } catch (std::exception const& failure) {
                PLOG_ERROR(runtime_log_target, "Runtime: a posted job failed: {}", failure.what());
            } catch (...) {
                PLOG_ERROR(runtime_log_target, "Runtime: a posted job failed");
            }
        }
    }

    asio::io_context context;
    asio::thread_pool pool;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    bool stopped = false;
};

Runtime::Runtime(std::size_t blocking_threads)
    : m_impl(std::make_unique<Impl>(blocking_threads))
{
    // The raw pointer stays valid because shutdown() joins the thread before Impl is freed.
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

Runtime::~Runtime() { shutdown(); }

asio::any_io_executor Runtime::executor() const { return m_impl->context.get_executor(); }

asio::thread_pool::executor_type Runtime::blocking_executor() const { return m_impl->pool.get_executor(); }

bool Runtime::in_runtime_thread() const { return std::this_thread::get_id() == m_impl->thread.get_id(); }

void Runtime::spawn(asio::awaitable<void> task, std::string name)
{
    runtime::spawn(executor(), std::move(task), std::move(name));
}

void Runtime::shutdown()
{
    // The runtime's thread cannot wait for itself to end.
    PARLAVO_ASSERT_THREAD(!in_runtime_thread(), "a thread other than the runtime's");
    if (m_impl->stopped)
        return;
    m_impl->stopped = true;
    m_impl->work.reset();
    // Without stop(), run() would go on while tasks are pending and join() would wait for them.
    m_impl->context.stop();
    m_impl->thread.join();
    m_impl->pool.stop();
    m_impl->pool.join();
}

}
