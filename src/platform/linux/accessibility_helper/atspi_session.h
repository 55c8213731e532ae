#pragma once

#include <chrono>
#include <mutex>

#include "platform/os_result.h"

// The process's one way into libatspi. libatspi keeps process-wide state without locks (its
// bus connection, its object cache, its queue of deferred messages), so every caller holds
// an AtspiSession for the whole of its work with it: callers on different worker threads run
// one after another, never interleaved. A session is short (a few calls, each with its own
// time limit), so waiting for one is bounded too.
//
// libatspi connects once per process and cannot retry: after a failed connection every
// further call would abort the process. The first session connects; when that fails, every
// later one fails at once with the same error instead of touching libatspi again.
//
// The lock orders our own callers; it cannot order libatspi against GTK's accessibility
// bridge. In a process that runs GTK with the bridge loaded, libatspi and the bridge share
// one bus connection (both take it from atspi_get_a11y_bus), the GTK main loop dispatches
// it, and libatspi itself dispatches queued messages on the calling thread after a call made
// outside a GLib main loop, which runs the bridge's handlers there. That is why libatspi is
// only ever loaded by the accessibility helper program, which runs no GTK.
namespace parlavo::platform::linux::accessibility_helper {

class AtspiSession {
public:
    // Waits for the lock, connects on first use, and sets the time limit of each call for
    // this session. An application that libatspi has just met gets no longer limit.
    static OsResult<AtspiSession> enter(std::chrono::milliseconds call_limit);

private:
    explicit AtspiSession(std::unique_lock<std::mutex> lock);

    std::unique_lock<std::mutex> m_lock;
};

}
