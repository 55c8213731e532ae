/*
 * Runs a loop on its own thread: queued jobs first, then pending X events, then a poll on the X
 * socket and an eventfd. post() and the destructor change the shared state under m_mutex and write
 * the eventfd afterwards; its count persists, so a wake-up that arrives before the poll still ends
 * it.
 */
#include "platform/linux/x11_connection_thread.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

namespace parlavo::platform::linux {

OsResult<std::unique_ptr<X11ConnectionThread>> X11ConnectionThread::start(Display* display, char const* name,
                                                                          Handlers handlers)
{
    int const wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0)
        return os_error(fmt::format("cannot create the wake-up of the thread {}: {}", name, std::strerror(errno)));
    return std::unique_ptr<X11ConnectionThread>(new X11ConnectionThread(display, wake_fd, name, std::move(handlers)));
}

X11ConnectionThread::X11ConnectionThread(Display* display, int wake_fd, char const* name, Handlers handlers)
    : m_display(display)
    , m_wake_fd(wake_fd)
    , m_handlers(std::move(handlers))
{
    // Sends what the caller has buffered; after the next line the connection belongs to the new
    // thread.
    XFlush(m_display);
    m_thread = std::thread([this, name] { run(name); });
}

X11ConnectionThread::~X11ConnectionThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    wake();
    m_thread.join();
    ::close(m_wake_fd);
}

void X11ConnectionThread::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    wake();
}

void X11ConnectionThread::run(char const* name)
{
    // Linux accepts at most 15 characters here; a longer name is refused and the thread keeps its
    // old one.
    pthread_setname_np(pthread_self(), name);
    while (run_jobs()) {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            m_handlers.event(event);
        }
        wait_for_work();
    }
}

// False once the thread is asked to stop.
bool X11ConnectionThread::run_jobs()
{
    // Stopping is tested before the queue, which is how leftover jobs get dropped. Each job runs
    // with the mutex released, so it may post another, which this same loop then picks up.
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return false;
            if (m_jobs.empty())
                return true;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

// Until the server sends something, a job is posted, or the idle handler's time comes.
void X11ConnectionThread::wait_for_work()
{
    // The idle handler may send requests, hence the flush after it. XPending can move events from
    // the socket into Xlib's queue, where poll would not see them.
    std::optional<SteadyTime> const deadline = m_handlers.idle ? m_handlers.idle() : std::nullopt;
    XFlush(m_display);
    if (XPending(m_display) > 0)
        return;
    int timeout_ms = -1;
    if (deadline) {
        // Rounded up so that 0.4 ms left waits 1 ms instead of spinning on 0. A deadline 3 ms past
        // gives -3, raised to 0, since a negative timeout would wait forever.
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        timeout_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    std::array<pollfd, 2> descriptors{{
        {.fd = ConnectionNumber(m_display), .events = POLLIN, .revents = 0},
        {.fd = m_wake_fd, .events = POLLIN, .revents = 0},
    }};
    // One read resets the eventfd, however many posts added to it; run_jobs then empties the whole
    // queue.
    if (::poll(descriptors.data(), descriptors.size(), timeout_ms) > 0 && (descriptors[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)!::read(m_wake_fd, &count, sizeof count);
    }
}

void X11ConnectionThread::wake()
{
    std::uint64_t const one = 1;
    (void)!::write(m_wake_fd, &one, sizeof one);
}

}
