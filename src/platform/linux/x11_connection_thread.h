#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/x11_display.h"

namespace parlavo::platform::linux {

// A thread of our own that serves one X connection: it runs posted jobs one at a time and
// hands every event the server sends to `event`, sleeping on the connection and a wake-up
// in between, so the connection is only ever used by this thread.
//
// The owner keeps the connection alive while the thread runs. Any thread posts jobs; the
// destructor stops and joins the thread, and jobs not yet run are dropped.
class X11ConnectionThread {
public:
    struct Handlers {
        std::function<void(XEvent const&)> event;
        // After each round of events: the time to wake by when nothing arrives, if any.
        std::function<std::optional<SteadyTime>()> idle;
    };

    static OsResult<std::unique_ptr<X11ConnectionThread>> start(Display* display, char const* name, Handlers handlers);
    ~X11ConnectionThread();
    X11ConnectionThread(X11ConnectionThread const&) = delete;
    X11ConnectionThread& operator=(X11ConnectionThread const&) = delete;

    void post(std::function<void()> job);
    // True on the thread itself, where a job waiting for another would wait forever.
    bool is_current() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    X11ConnectionThread(Display* display, int wake_fd, char const* name, Handlers handlers);
    void run(char const* name);
    bool run_jobs();
    void wait_for_work();
    void wake();

    Display* m_display;
    int m_wake_fd;
    Handlers m_handlers;

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;  // guarded by m_mutex
    bool m_stopping = false;                   // guarded by m_mutex
    std::thread m_thread;
};

}
