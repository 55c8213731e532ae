/*
 * Jobs pass through a deque guarded by m_mutex: post appends and wakes the worker, and run takes
 * from the front and executes with the lock released. The number of jobs queued or running goes
 * out through a watch, which wait_idle observes without touching the mutex. stop raises a flag
 * that post and run both check under that mutex, so nothing is accepted or started once it is set.
 */
#include "injection/injector_thread.h"

#include <exception>

#include <pthread.h>

#include "devlog/log.h"
#include "runtime/timeout.h"

namespace parlavo::injection {
namespace {

constexpr char const* injector_thread_log_target = "parlavo_lib::injection::injector";

// Tests the value before waiting, so an idle thread completes at once. A false from changed() also
// ends the wait, which wait_idle reports as true.
runtime::asio::awaitable<void> until_idle(runtime::WatchReceiver<std::size_t> in_flight)
{
    while (in_flight.value() != 0) {
        if (!co_await in_flight.changed())
            co_return;
    }
}

// A job that throws must not end the thread and with it every later injection; its
// captures are destroyed by the unwinding, so a caller waiting for its reply hears of it.
void run_guarded(std::function<void()> const& job)
{
    try {
        job();
    } catch (std::exception const& error) {
        PLOG_ERROR(injector_thread_log_target, "Injection job failed: {}", error.what());
    } catch (...) {
        PLOG_ERROR(injector_thread_log_target, "Injection job failed with an unknown exception");
    }
}

}

// m_thread is declared last and so initialised last: run() starts at once and needs the mutex,
// queue, flags and watch already constructed.
InjectorThread::InjectorThread(runtime::Clock& clock)
    : m_clock(clock)
    , m_in_flight(runtime::make_watch<std::size_t>(0).first)
    , m_thread([this] { run(); })
{
}

InjectorThread::~InjectorThread() { stop(); }

tl::expected<void, std::string> InjectorThread::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return tl::unexpected(std::string("the injector thread has stopped"));
        m_jobs.push_back(std::move(job));
        publish_in_flight();
    }
    m_wake.notify_one();
    return {};
}

runtime::asio::awaitable<bool> InjectorThread::wait_idle(std::chrono::milliseconds limit)
{
    auto const idle = co_await runtime::with_timeout(m_clock, limit, until_idle(m_in_flight.subscribe()));
    co_return idle.has_value();
}

void InjectorThread::stop()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_jobs);
        // With three jobs queued and one running the count falls from 4 to 1 here, then to 0 when
        // run finishes that job.
        publish_in_flight();
    }
    m_wake.notify_all();
    // Outside the lock: destroying a job's captures may wake its waiting caller.
    dropped.clear();
    if (m_thread.joinable())
        m_thread.join();
}

void InjectorThread::run()
{
    pthread_setname_np(pthread_self(), "parlavo-inject");
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // The job moves from queued to running, so the sum is unchanged (2 + 0 becomes 1 + 1)
            // and needs no publishing.
            m_running_job = true;
        }
        run_guarded(job);
        // Destroys the captures outside the lock and before the job stops counting, so they are
        // gone by the time the count reaches 0.
        job = nullptr;
        std::lock_guard lock(m_mutex);
        m_running_job = false;
        publish_in_flight();
    }
}

void InjectorThread::publish_in_flight() { m_in_flight.send(m_jobs.size() + (m_running_job ? 1 : 0)); }

}
