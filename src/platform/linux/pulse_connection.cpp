/*
 * Turns libpulse's asynchronous calls into blocking ones. Each wait follows one scheme: the caller
 * holds the loop lock, `wait` releases it while asleep, a callback on the loop thread calls
 * `signal`, and the woken caller checks its own condition again. `connect` waits this way for the
 * context, `run` for an operation, and `wait_for` for any condition within a time limit.
 */
#include "platform/linux/pulse_connection.h"

#include <mutex>

#include <pulse/error.h>
#include <pulse/rtclock.h>

namespace parlavo::platform::linux {

namespace {

// Failure and termination count as settled too, so a refused connection ends the wait before the
// limit.
bool settled(pa_context_state_t state) { return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state); }

}

OsResult<std::unique_ptr<PulseConnection>> PulseConnection::connect(std::string const& client_name,
                                                                    std::chrono::milliseconds limit)
{
    pa_threaded_mainloop* mainloop = pa_threaded_mainloop_new();
    if (!mainloop)
        return os_error("Cannot create the sound server main loop");
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), client_name.c_str());
    if (!context) {
        pa_threaded_mainloop_free(mainloop);
        return os_error("Cannot create a sound server context");
    }
    // From here on the destructor releases both, whatever fails next.
    std::unique_ptr<PulseConnection> connection(new PulseConnection(mainloop, context));
    // Hooked up before connecting, so no state change goes by without a signal.
    pa_context_set_state_callback(context, on_context_state, connection.get());

    // A desktop session runs its own server; starting one behind the user's back would
    // only hide that it is missing.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return os_error(connection->last_error_text());
    // Until the loop starts no other thread uses the context, so the calls above need no lock.
    if (pa_threaded_mainloop_start(mainloop) < 0)
        return os_error("Cannot start the sound server main loop");

    // Declared after the connection, so an early return unlocks before the destructor stops the
    // loop. Stopping it with the lock held would deadlock, as the loop thread needs the lock to
    // finish.
    std::unique_lock lock(*connection);
    if (!connection->wait_for([context] { return settled(pa_context_get_state(context)); }, limit))
        return os_error("Timed out connecting to the sound server");
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return os_error(connection->last_error_text());
    lock.unlock();
    return connection;
}

PulseConnection::PulseConnection(pa_threaded_mainloop* mainloop, pa_context* context)
    : m_mainloop(mainloop)
    , m_context(context)
{
}

PulseConnection::~PulseConnection()
{
    // Once the loop thread has stopped nothing else touches the context, so it is torn
    // down without the lock.
    pa_threaded_mainloop_stop(m_mainloop);
    // Disconnecting is a state change and would otherwise signal a connection that is being
    // destroyed.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    // The context works through the loop's API, so it is released before the loop is freed.
    pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_mainloop);
}

std::string PulseConnection::last_error_text() const
{
    int code = pa_context_errno(m_context);
    // Operations cancelled by a dropped connection can leave no error code behind.
    if (code == PA_OK)
        code = PA_ERR_CONNECTIONTERMINATED;
    return pa_strerror(code);
}

OsResult<void> PulseConnection::run(std::function<pa_operation*(pa_context*)> const& start)
{
    // Held from the start of the call until the wait, so the operation cannot finish unnoticed
    // before its callback is set. There is no time limit here.
    std::lock_guard lock(*this);
    pa_operation* operation = start(m_context);
    if (!operation)
        return os_error(last_error_text());
    // A broken connection cancels its operations, which also ends this wait.
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this);
    // The signal is shared by everything on this connection, so a wake-up may be meant for another
    // waiter.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        wait();
    // Read before the reference is dropped, which may free the operation.
    pa_operation_state_t const state = pa_operation_get_state(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    if (state != PA_OPERATION_DONE)
        return os_error(last_error_text());
    return {};
}

// An operation counts as done once the reply has arrived, even if the server said no; the success
// flag tells the two apart.
OsResult<void> PulseConnection::run_acknowledged(
    std::function<pa_operation*(pa_context*, pa_context_success_cb_t, void*)> const& start)
{
    // Starts as a refusal, so a reply has to set it. The pointer stays valid because `run` blocks
    // until the operation has ended.
    int success = 0;
    auto acknowledge = [](pa_context*, int ok, void* flag) { *static_cast<int*>(flag) = ok; };
    auto result = run([&](pa_context* context) { return start(context, acknowledge, &success); });
    if (!result.has_value())
        return result;
    if (!success)
        return os_error(last_error_text());
    return {};
}

void PulseConnection::lock() { pa_threaded_mainloop_lock(m_mainloop); }

void PulseConnection::unlock() { pa_threaded_mainloop_unlock(m_mainloop); }

// Releases the lock while asleep and holds it again on return.
void PulseConnection::wait() { pa_threaded_mainloop_wait(m_mainloop); }

// The 0 means the callback does not wait for a waiter to accept the signal; nothing here calls
// accept, so any other value would block the loop.
void PulseConnection::signal() { pa_threaded_mainloop_signal(m_mainloop, 0); }

// The library's wait has no timeout, so a timer on the loop sets a flag and signals like any other
// callback.
bool PulseConnection::wait_for(std::function<bool()> const& done, std::chrono::milliseconds limit)
{
    struct Deadline {
        PulseConnection* connection;
        bool passed = false;
    } deadline{this};
    auto on_deadline = [](pa_mainloop_api*, pa_time_event*, timeval const*, void* data) {
        auto* state = static_cast<Deadline*>(data);
        state->passed = true;
        state->connection->signal();
    };
    auto const usec = static_cast<pa_usec_t>(std::chrono::microseconds(limit).count());
    pa_time_event* timer = pa_context_rttime_new(m_context, pa_rtclock_now() + usec, on_deadline, &deadline);
    // Without a timer the wait might not end, so the condition is answered as it stands now.
    if (!timer)
        return done();

    // Checked before sleeping, since the signal for a condition that already holds may be long
    // past.
    bool finished = done();
    while (!finished && !deadline.passed) {
        wait();
        // Checked after the deadline's wake-up as well, so a condition met at the last moment
        // still counts.
        finished = done();
    }
    // The timer points at the local `deadline`, so it is freed before returning, under the lock
    // that keeps its callback from running.
    pa_threaded_mainloop_get_api(m_mainloop)->time_free(timer);
    return finished;
}

void PulseConnection::on_context_state(pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); }

}
