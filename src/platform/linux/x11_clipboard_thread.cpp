#include "platform/linux/x11_clipboard_thread.h"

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

OsResult<std::unique_ptr<X11ClipboardThread>> X11ClipboardThread::start(std::chrono::milliseconds reply_limit,
                                                                        std::chrono::milliseconds transfer_limit)
{
    auto display = X11Display::open();
    if (!display.has_value())
        return os_error(display.error());
    int const wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0)
        return os_error(fmt::format("cannot create the clipboard thread's wake-up: {}", std::strerror(errno)));
    return std::unique_ptr<X11ClipboardThread>(
        new X11ClipboardThread(std::move(*display), wake_fd, reply_limit, transfer_limit));
}

X11ClipboardThread::X11ClipboardThread(std::unique_ptr<X11Display> display, int wake_fd,
                                       std::chrono::milliseconds reply_limit, std::chrono::milliseconds transfer_limit)
    : m_display(std::move(display))
    , m_atoms(SelectionAtoms::intern(m_display->get()))
    , m_owner(std::make_unique<X11SelectionOwner>(*m_display, m_atoms, transfer_limit))
    , m_reader(std::make_unique<X11SelectionReader>(*m_display, m_atoms, reply_limit,
                                                    [this](XEvent const& event) { m_owner->handle(event); }))
    , m_wake_fd(wake_fd)
{
    XFlush(m_display->get());
    m_thread = std::thread([this] { run(); });
}

X11ClipboardThread::~X11ClipboardThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    std::uint64_t const one = 1;
    (void)!::write(m_wake_fd, &one, sizeof one);
    m_thread.join();
    m_reader.reset();
    m_owner.reset();
    m_display.reset();
    ::close(m_wake_fd);
}

void X11ClipboardThread::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    std::uint64_t const one = 1;
    (void)!::write(m_wake_fd, &one, sizeof one);
}

void X11ClipboardThread::run()
{
    pthread_setname_np(pthread_self(), "x11-clipboard");
    while (run_jobs()) {
        while (XPending(m_display->get()) > 0) {
            XEvent event;
            XNextEvent(m_display->get(), &event);
            m_owner->handle(event);
        }
        m_owner->drop_expired(std::chrono::steady_clock::now());
        wait_for_work();
    }
}

// False once the thread is asked to stop.
bool X11ClipboardThread::run_jobs()
{
    for (;;) {
        Job job;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return false;
            if (m_jobs.empty())
                return true;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(*this);
    }
}

// Until the server sends something, a job is posted, or a transfer in progress times out.
void X11ClipboardThread::wait_for_work()
{
    XFlush(m_display->get());
    if (XPending(m_display->get()) > 0)
        return;
    int timeout_ms = -1;
    if (auto const deadline = m_owner->next_deadline()) {
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        timeout_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    std::array<pollfd, 2> descriptors{{
        {.fd = ConnectionNumber(m_display->get()), .events = POLLIN, .revents = 0},
        {.fd = m_wake_fd, .events = POLLIN, .revents = 0},
    }};
    if (::poll(descriptors.data(), descriptors.size(), timeout_ms) > 0 && (descriptors[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)!::read(m_wake_fd, &count, sizeof count);
    }
}

}
