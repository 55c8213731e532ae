/*
 * Sets up the clipboard's connection, owner and reader on the calling thread, then starts an
 * X11ConnectionThread that feeds server events to the owner. Posted jobs run on that thread with
 * this object as their argument. The reader gets a callback into the same owner, so requests can
 * still be served while a job waits for an answer.
 */
#include "platform/linux/x11_clipboard_thread.h"

namespace parlavo::platform::linux {

OsResult<std::unique_ptr<X11ClipboardThread>> X11ClipboardThread::start(std::chrono::milliseconds reply_limit,
                                                                        std::chrono::milliseconds transfer_limit)
{
    auto display = X11Display::open();
    if (!display.has_value())
        return os_error(display.error());
    std::unique_ptr<X11ClipboardThread> clipboard(
        new X11ClipboardThread(std::move(*display), reply_limit, transfer_limit));
    // This raw pointer outlives the handlers that capture it: moving the unique_ptr does not move
    // the owner, and the destructor joins the thread before freeing it.
    X11SelectionOwner* owner = clipboard->m_owner.get();
    auto thread =
        X11ConnectionThread::start(clipboard->m_display->get(), "x11-clipboard",
                                   {.event = [owner](XEvent const& event) { owner->handle(event); },
                                    // A transfer in progress that the requestor stopped taking is given up in time.
                                    .idle =
                                        [owner] {
                                            owner->drop_expired(std::chrono::steady_clock::now());
                                            return owner->next_deadline();
                                        }});
    if (!thread.has_value())
        return os_error(thread.error());
    clipboard->m_thread = std::move(*thread);
    return clipboard;
}

// The initialisers use m_display, then m_atoms, so the header must keep declaring those members
// first.
X11ClipboardThread::X11ClipboardThread(std::unique_ptr<X11Display> display, std::chrono::milliseconds reply_limit,
                                       std::chrono::milliseconds transfer_limit)
    : m_display(std::move(display))
    , m_atoms(SelectionAtoms::intern(m_display->get()))
    , m_owner(std::make_unique<X11SelectionOwner>(*m_display, m_atoms, transfer_limit))
    , m_reader(std::make_unique<X11SelectionReader>(*m_display, m_atoms, reply_limit,
                                                    [this](XEvent const& event) { m_owner->handle(event); }))
{
}

X11ClipboardThread::~X11ClipboardThread()
{
    // Joined first, because a running job or handler may still use the members below.
    m_thread.reset();
    m_reader.reset();
    m_owner.reset();
    m_display.reset();
}

void X11ClipboardThread::post(Job job)
{
    m_thread->post([this, job = std::move(job)] { job(*this); });
}

}
