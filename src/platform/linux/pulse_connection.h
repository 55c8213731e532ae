#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include "platform/os_result.h"

namespace parlavo::platform::linux {

// One connection to the sound server: a libpulse threaded main loop and a context that is
// ready to use. Whoever needs the server owns one (a short-lived one per request, or one
// for the life of a stream); everything made on the context, such as streams, must be
// released before the connection.
//
// Threads: any thread may create and destroy a connection and call `run` and
// `run_acknowledged`, except the loop's own thread. libpulse callbacks run on the loop
// thread with the lock held; they may call `signal` and must not block. `lock`, `unlock`,
// `wait` and `wait_for` are for callers that drive their own objects (streams) on the
// context: hold the lock around every libpulse call.
class PulseConnection {
public:
    static constexpr std::chrono::milliseconds default_connect_limit{5000};

    // Connects to the default server (PULSE_SERVER and the client configuration decide
    // which) and waits until the context is ready, at most `limit`. Never starts a server.
    static OsResult<std::unique_ptr<PulseConnection>> connect(std::string const& client_name,
                                                              std::chrono::milliseconds limit = default_connect_limit);

    ~PulseConnection();
    PulseConnection(PulseConnection const&) = delete;
    PulseConnection& operator=(PulseConnection const&) = delete;

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }

    // The library's text for the context's latest error.
    std::string last_error_text() const;

    // Starts an operation with the lock held and blocks until it has finished. `start`
    // makes the libpulse call and returns its operation, or null when the library refused
    // it; the call's own callbacks fill the caller's data. Fails with the library's text
    // when refused, or when the connection broke before the operation finished.
    OsResult<void> run(std::function<pa_operation*(pa_context*)> const& start);

    // The same for calls that report through pa_context_success_cb_t: pass the given
    // callback and user data on to the call. A negative acknowledgement fails with the
    // library's text.
    OsResult<void> run_acknowledged(
        std::function<pa_operation*(pa_context*, pa_context_success_cb_t, void*)> const& start);

    // BasicLockable, so std::lock_guard and std::unique_lock work on a connection.
    void lock();
    void unlock();
    // With the lock held: sleeps until some callback calls `signal`.
    void wait();
    // With the lock held: waits until `done` holds, re-checking it after every signal;
    // false when `limit` passed first. The context's own state changes signal too.
    bool wait_for(std::function<bool()> const& done, std::chrono::milliseconds limit);
    // From a libpulse callback: wakes the waiters.
    void signal();

private:
    PulseConnection(pa_threaded_mainloop* mainloop, pa_context* context);

    static void on_context_state(pa_context* context, void* self);

    pa_threaded_mainloop* m_mainloop;
    pa_context* m_context;
};

}
