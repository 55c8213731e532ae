#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <tl/expected.hpp>

#include "runtime/awaitable.h"
#include "runtime/clock.h"
#include "runtime/watch.h"

// The one thread that runs text injections, one at a time, in the order they were posted.
// An injection sleeps for half a second while the target pastes; on this thread of its own
// it holds up neither the GTK main loop nor the runtime thread.
//
// Owned by the program's assembly, which destroys it before the objects its jobs use (the
// Injector). post and wait_idle may be called from any thread; wait_idle resumes on the
// caller's executor. The destructor (or stop) lets the running job finish, drops the jobs
// still queued and joins the thread.
namespace parlavo::injection {

class InjectorThread {
public:
    // `clock` measures how long a job waited for the thread, and wait_idle's limit.
    explicit InjectorThread(runtime::Clock& clock = runtime::real_clock());
    ~InjectorThread();
    InjectorThread(InjectorThread const&) = delete;
    InjectorThread& operator=(InjectorThread const&) = delete;

    // Queues `job`; an error text once the thread has stopped (the job is dropped).
    [[nodiscard]] tl::expected<void, std::string> post(std::function<void()> job);

    // Waits until no job is queued or running: true. False when that took longer than
    // `limit`; the jobs go on regardless.
    runtime::asio::awaitable<bool> wait_idle(std::chrono::milliseconds limit);

    // Ends the thread: the running job finishes, queued jobs are dropped unrun, later posts
    // fail. Idempotent; not from a job.
    void stop();

    runtime::Clock& clock() const { return m_clock; }

private:
    void run();
    // The caller holds m_mutex.
    void publish_in_flight();

    runtime::Clock& m_clock;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_running_job = false;
    bool m_stopping = false;
    // Jobs queued or running, for wait_idle.
    runtime::WatchSender<std::size_t> m_in_flight;
    std::thread m_thread;
};

}
